// The preview window: built once from the source when it opens, Previous and Next with
// their enable rules, the unit shown only for rows that have one, the Empty state, and the
// local database held while it is open.
#include "MappingFixture.h"

#include "mapping/frmPreview.h"
#include "store/DatabaseUse.h"
#include "store/Settings.h"

#include <QCheckBox>
#include <QGroupBox>

namespace {

// Drives the preview through the mapping window's own controls: a file is written to the program
// folder, named as the source and previewed, and the result is read back by control name. One
// helper opens the window and waits for it, one copies what it shows and one compares that copy
// with the expected row. The source has to be set before the click, and the work has to have ended
// before the window is asked for. One case leaves the mapping window out and loads the form over
// rows it puts in tblPreview itself, to reach units the files here do not give.
class PreviewWindowTest : public MappingFixture {
protected:
    // Opens the preview of `path` and waits for its build.
    frmPreview* preview(frmMap* map, const QString& path) {
        source(map)->setText(path);
        click(map, QStringLiteral("cmdItemPrev"));
        // A build that does not end in time fails only as an expectation, because a function that
        // returns a value cannot use ASSERT. The caller therefore still gets the pointer and
        // checks it for null.
        EXPECT_TRUE(waitFor([map] { return !map->isWorking(); }));
        return map->previewWindow();
    }

    // A copy taken at one moment. It does not follow later moves, so the cases call shown() again
    // after each click.
    struct Shown {
        QString ret, scan;
        bool previous, next, unitShown;
        QString unit;
    };
    static Shown shown(frmPreview* p) {
        // Each move has a button and a menu item, which must be enabled or disabled together. The
        // button's state is the one returned.
        const auto enabled = [p](const char* button, const char* item) {
            const bool b = control<QPushButton>(p, button)->isEnabled();
            EXPECT_EQ(p->findChild<QAction*>(QString::fromLatin1(item))->isEnabled(), b) << item;
            return b;
        };
        // The unit counts as shown when its box and its label both are. isVisibleTo asks about the
        // state inside the form, so this also works for a form that was never put on the screen.
        return Shown{control<QLineEdit>(p, "txtReturn")->text(),
                     control<QLineEdit>(p, "txtScan(0)")->text(),
                     enabled("cmdPrevious", "mnuFPrev"),
                     enabled("cmdNext", "mnuFNext"),
                     control<QLineEdit>(p, "TxtUnit")->isVisibleTo(p) &&
                         control<QLabel>(p, "LblUnit")->isVisibleTo(p),
                     control<QLineEdit>(p, "TxtUnit")->text()};
    }
    static void expectShown(frmPreview* p, const QString& ret, const QString& scan, bool previous,
                            bool next) {
        const Shown s = shown(p);
        EXPECT_EQ(s.ret, ret);
        EXPECT_EQ(s.scan, scan);
        EXPECT_EQ(s.previous, previous) << "Previous";
        EXPECT_EQ(s.next, next) << "Next";
    }
};

TEST_F(PreviewWindowTest, StepsThroughTheRowsOfACustomFileWithTheEnableRules) {
    // The first column is the return value and the second the scan value, so "R1,S1,one" gives R1
    // and S1. The second line has no third column and is still a row.
    const QString csv =
        writeFile(QStringLiteral("items.csv"), "R1,S1,one\r\nR2,S2\r\nR3,S3,three\r\n");
    frmMap* map = openMap();
    frmPreview* p = preview(map, csv);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Preview Item Mapping"));
    EXPECT_EQ(control<QGroupBox>(p, "fraPreview")->title(), QStringLiteral("Item Preview"));
    expectShown(p, "R1", "S1", false, true);
    EXPECT_TRUE(shown(p).unitShown);
    EXPECT_EQ(shown(p).unit, QStringLiteral("1"));

    // Buttons and menu items take turns over the three rows, so both routes are seen to move the
    // same position: Previous is off on R1, both are on for R2, and Next is off on R3.
    click(p, QStringLiteral("cmdNext"));
    expectShown(p, "R2", "S2", true, true);
    p->findChild<QAction*>(QStringLiteral("mnuFNext"))->trigger();
    expectShown(p, "R3", "S3", true, false);
    click(p, QStringLiteral("cmdPrevious"));
    expectShown(p, "R2", "S2", true, true);
    p->findChild<QAction*>(QStringLiteral("mnuFPrev"))->trigger();
    expectShown(p, "R1", "S1", false, true);

    // Every control is named for assistive technology.
    for (const auto& [label, field] :
         {std::pair{"lblReturn", "txtReturn"}, std::pair{"lblScan", "txtScan(0)"},
          std::pair{"LblUnit", "TxtUnit"}}) {
        auto* l = control<QLabel>(p, label);
        EXPECT_EQ(l->buddy(), control<QWidget>(p, field)) << label;
        EXPECT_EQ(l->buddy()->accessibleName(), l->text()) << field;
    }
    closeMap(map);
}

TEST_F(PreviewWindowTest, OneRowKeepsShowingItWhileNextAndPreviousSwapTheirStates) {
    const QString csv = writeFile(QStringLiteral("one.txt"), "R1\tS1\n");
    frmMap* map = openMap();
    frmPreview* p = preview(map, csv);
    ASSERT_NE(p, nullptr);
    // Next starts enabled although no second row exists. Using it leaves R1 in place and only
    // turns the pair from off/on to on/off, and Previous turns it back.
    expectShown(p, "R1", "S1", false, true);
    click(p, QStringLiteral("cmdNext"));
    expectShown(p, "R1", "S1", true, false);
    click(p, QStringLiteral("cmdPrevious"));
    expectShown(p, "R1", "S1", false, true);
    closeMap(map);
}

TEST_F(PreviewWindowTest, TheIifPreviewShowsTheUnitOnlyAfterAMove) {
    const QString iif = writeFile(
        QStringLiteral("items.iif"),
        "!INVITEM\tNAME\tREFNUM\r\n!CLASS\r\n!CUSTITEMDICT\r\n"
        "INVITEM\tWidget\t101\r\nINVITEM\tGadget\t102\r\n!ENDGRP\r\nINVITEM\tLate\t103\r\n");
    // The two settings name columns of the !INVITEM header line, so "INVITEM, Widget, 101" gives
    // the return value Widget from NAME and the scan value 101 from REFNUM.
    sql(QStringLiteral("UPDATE tblSettings SET CustomScan = 'REFNUM', CustomReturn = 'NAME'"));
    frmMap* map = openMap();
    frmPreview* p = preview(map, iif);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(control<QCheckBox>(p, "chkScan(0)")->isChecked());
    expectShown(p, "Widget", "101", false, true);
    EXPECT_FALSE(shown(p).unitShown);
    click(p, QStringLiteral("cmdNext"));
    expectShown(p, "Gadget", "102", true, true);
    EXPECT_TRUE(shown(p).unitShown);
    EXPECT_EQ(shown(p).unit, QStringLiteral("1"));
    // The import reads on past !ENDGRP, and so does its preview.
    click(p, QStringLiteral("cmdNext"));
    expectShown(p, "Late", "103", true, false);
    closeMap(map);
}

TEST_F(PreviewWindowTest, ALineTheImportWouldNotWriteShowsWhyAndWhere) {
    const QString csv = writeFile(QStringLiteral("items.csv"), "R1,S1\r\nonly\r\n");
    frmMap* map = openMap();
    frmPreview* p = preview(map, csv);
    ASSERT_NE(p, nullptr);
    expectShown(p, "R1", "S1", false, true);
    click(p, QStringLiteral("cmdNext"));
    expectShown(p, "line 2", "No Scan Value", true, false);
    EXPECT_EQ(control<QGroupBox>(p, "fraPreview")->title(), QStringLiteral("Not Imported"));
    EXPECT_EQ(control<QLabel>(p, "lblScan")->text(), QStringLiteral("Reason"));
    EXPECT_EQ(control<QLabel>(p, "lblReturn")->text(), QStringLiteral("Where"));
    EXPECT_FALSE(shown(p).unitShown);
    // The captions belong to the row, not to the window, so stepping back to a good row has to
    // restore them.
    click(p, QStringLiteral("cmdPrevious"));
    EXPECT_EQ(control<QGroupBox>(p, "fraPreview")->title(), QStringLiteral("Item Preview"));
    EXPECT_EQ(control<QLabel>(p, "lblScan")->text(), QStringLiteral("Scan"));
    closeMap(map);
}

TEST_F(PreviewWindowTest, ASourceWithoutItemsShowsTheEmptyStateWithEveryMoveDisabled) {
    // The header is there but no INVITEM line follows it, and the TRNS line is another kind of
    // record. The window opens all the same, with "Empty" in both boxes.
    const QString iif =
        writeFile(QStringLiteral("empty.iif"), "!INVITEM\tNAME\n!ENDGRP\nTRNS\tX\t1\n");
    frmMap* map = openMap();
    frmPreview* p = preview(map, iif);
    ASSERT_NE(p, nullptr);
    expectShown(p, "Empty", "Empty", false, false);
    EXPECT_FALSE(shown(p).unitShown);
    closeMap(map);
}

TEST_F(PreviewWindowTest, AnOpenPreviewIsBroughtForwardNotRebuilt) {
    const QString csv = writeFile(QStringLiteral("items.csv"), "R1,S1\n");
    frmMap* map = openMap();
    frmPreview* p = preview(map, csv);
    ASSERT_NE(p, nullptr);
    // The file changes under the open preview. If the click built again, "Changed" would appear in
    // the window and in tblPreview; instead no work starts and R1 stays in both.
    writeFile(QStringLiteral("items.csv"), "Changed,Later\n");
    click(map, QStringLiteral("cmdItemPrev"));
    EXPECT_FALSE(map->isWorking());
    EXPECT_EQ(map->previewWindow(), p);
    expectShown(p, "R1", "S1", false, true);
    {
        Database db = Database::open(dbPath());
        Recordset rs = db.openRecordset(QStringLiteral("tblPreview"));
        EXPECT_EQ(rs.value(QStringLiteral("PrevReturn")).toString(), QStringLiteral("R1"));
    }
    // Closed, the next Preview builds afresh.
    click(p, QStringLiteral("cmdClose"));
    // Carries out the pending deletion of the closed window now, so that the next click meets no
    // preview. The old pointer is dead after this, which is why p is assigned again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    p = preview(map, csv);
    ASSERT_NE(p, nullptr);
    expectShown(p, "Changed", "Later", false, true);
    closeMap(map);
}

TEST_F(PreviewWindowTest, ARowWithoutAUnitHidesTheUnitBox) {
    // Emptied first, so that the three rows below are all the form can find: unit 12 is shown,
    // while 0 and NULL both hide the box.
    sql(QStringLiteral("DELETE FROM tblPreview"));
    sql(QStringLiteral("INSERT INTO tblPreview (PrevScan, PrevReturn, Unit) VALUES "
                       "('S1', 'R1', 12), ('S2', 'R2', 0), ('S3', 'R3', NULL)"));
    frmPreview p(SourceKind::kComma, true);
    p.Form_Load();
    EXPECT_TRUE(shown(&p).unitShown);
    EXPECT_EQ(shown(&p).unit, QStringLiteral("12"));
    click(&p, QStringLiteral("cmdNext"));
    EXPECT_FALSE(shown(&p).unitShown);
    click(&p, QStringLiteral("cmdNext"));
    expectShown(&p, "R3", "S3", true, false);
    EXPECT_FALSE(shown(&p).unitShown);
}

TEST_F(PreviewWindowTest, TheWindowsHoldTheLocalDatabaseWhileTheyAreOpen) {
    const QString csv = writeFile(QStringLiteral("items.csv"), "R1,S1\n");
    frmMap* map = openMap();
    EXPECT_EQ(databaseUsers(localDatabasePath()), QStringList{"the Item Mapping window"});
    frmPreview* p = preview(map, csv);
    ASSERT_NE(p, nullptr);
    // Only membership is checked, since the mapping window is a user as well. Once the preview is
    // closed, the exact list must be back to that one name.
    EXPECT_TRUE(databaseUsers(dbPath()).contains(QStringLiteral("the Preview window")));
    click(p, QStringLiteral("cmdClose"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(databaseUsers(dbPath()), QStringList{"the Item Mapping window"});
    closeMap(map);
    EXPECT_TRUE(databaseUsers(dbPath()).isEmpty());
}

TEST_F(PreviewWindowTest, TheValuesAreReadOnlyAndStayWideWhenTheUnitRowAppears) {
    const QString csv = writeFile(QStringLiteral("items.csv"), "R1,S1,one\r\nR2,S2\r\n");
    frmMap* map = openMap();
    frmPreview* p = preview(map, csv);
    ASSERT_NE(p, nullptr);
    // Widths mean something only after the layout has run for a window on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
    ASSERT_TRUE(shown(p).unitShown);
    const QString value = QStringLiteral("Hex bolt M8 x 40, zinc plated");
    for (const char* name : {"txtReturn", "txtScan(0)", "TxtUnit"}) {
        auto* box = control<QLineEdit>(p, name);
        EXPECT_TRUE(box->isEnabled()) << name;
        // Read-only but enabled, so the text can still be selected and copied, which a disabled
        // box would not allow.
        EXPECT_TRUE(box->isReadOnly()) << name;
        // The sample text is measured in the box's own font, so the check does not depend on the
        // fonts of the machine.
        EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(value)) << name;
    }
    closeMap(map);
}

} // namespace

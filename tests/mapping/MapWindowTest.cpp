// The mapping window: opening, the source-kind decision, Browse, the checks of Preview and
// Update Table, the delimiter lists with their per-user settings, and what closing stores.
#include "MappingFixture.h"

#include "core/AppSettings.h"
#include "mapping/MapSettings.h"
#include "mapping/quickbooks/QuickBooksLink.h"
#include "store/SettingsStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>

namespace {

// The tests drive the real window through its object names and share one order of steps. Values
// that loading must see go into tblSettings or appSettings() before openMap(). Answers to dialogs
// are queued in prompts before the click or text change that raises them, and prompts.shown() is
// read afterwards. closeMap() makes the window store its choices, so checks on what closing
// stores, or on a second opening, come after it.
class MapWindowTest : public MappingFixture {};

// Keeps the order of the entries, so comparing the result with a QStringList checks the order as
// well as the contents. A list without entries gives an empty result.
QStringList items(QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->itemText(i);
    }
    return out;
}

TEST_F(MapWindowTest, OpensFromBothMenusWithItsCaptionAndEveryControlNamed) {
    main->Form_Load();
    main->show();
    frmMap* map = openMap();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isVisible());
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(map->windowTitle(), QStringLiteral("QuickBooks Item Mapping"));
    EXPECT_EQ(main->findChild<QAction*>(QStringLiteral("mnuFMap"))->text(),
              QStringLiteral("QuickBooks Item Map"));

    const std::pair<const char*, const char*> buddies[] = {{"lblItemSrc", "txtItemSrc"},
                                                           {"lblItemScan", "cmbItemMap(0)"},
                                                           {"lblItemRet", "txtItemRet"}};
    // Each label must lead to its field, and the field must carry the label's exact text as its
    // accessible name. Changing a caption alone therefore fails here.
    for (const auto& [label, field] : buddies) {
        auto* l = control<QLabel>(map, label);
        EXPECT_EQ(l->buddy(), control<QWidget>(map, field)) << label;
        EXPECT_EQ(l->buddy()->accessibleName(), l->text()) << field;
    }
    for (const char* button :
         {"cmdBrowseItmSrc", "cmdItemPrev", "cmdUpdateDB", "cmdExit", "cmdCancel", "cmdRejected"}) {
        auto* b = control<QPushButton>(map, button);
        // text() returns a copy, so removing the ampersand leaves the caption on the button alone.
        // A caption "&Browse" would have to be announced as "Browse".
        EXPECT_EQ(b->accessibleName(), b->text().remove(u'&')) << button;
    }
    EXPECT_FALSE(control<QWidget>(map, "pbarMap")->accessibleName().isEmpty());
    // The return field is there to be read: read-only, not greyed out.
    EXPECT_TRUE(control<QLineEdit>(map, "txtItemRet")->isEnabled());
    EXPECT_TRUE(control<QLineEdit>(map, "txtItemRet")->isReadOnly());
    // isVisible() is also false for the children of a hidden window, so this loop proves something
    // only because the window itself was found visible above.
    for (const char* hidden : {"pbarMap", "lblProgress", "cmdCancel", "cmdRejected", "FrUnit",
                               "ChUnit", "cmdSave", "lblFileType", "cmbItemDesc"}) {
        EXPECT_FALSE(control<QWidget>(map, hidden)->isVisible()) << hidden;
    }
    QStringList menu;
    for (QAction* a : control<QMenu>(map, "mnuFile")->actions()) {
        menu << a->text();
    }
    EXPECT_EQ(menu, (QStringList{"&Browse", "&Preview Items", "&Update Database", "&Close"}));

    // One mapping window at a time: the tray brings the open one forward.
    trayItem(QStringLiteral("MuMap"))->trigger();
    EXPECT_EQ(windows->current(), map);
    closeMap(map);
    EXPECT_TRUE(main->isVisible());

    // The first window is closed by now, so its old pointer is not used again. The reopened window
    // is fetched from windows->current(), which must not be null before it is dereferenced.
    trayItem(QStringLiteral("MuMap"))->trigger();
    ASSERT_NE(windows->current(), nullptr);
    EXPECT_TRUE(windows->current()->isVisible());
    closeMap(windows->current());
}

TEST_F(MapWindowTest, LoadFillsTheScanChoicesOfTheAccountingSystemAndRestoresTheStoredOnes) {
    // The row is changed before the window opens because loading reads it. The two blanks in
    // Source must come back as an empty field, just as the single blank that closing writes for an
    // empty source must not show up as text.
    sql(QStringLiteral("UPDATE tblSettings SET Source = '  ', CustomScan = 'REFNUM', "
                       "CustomReturn = 'NAME'"));
    frmMap* map = openMap();
    QComboBox* list = scanList(map, 0);
    EXPECT_EQ(items(list), (QStringList{"CUSTFLD1", "CUSTFLD2", "CUSTFLD3", "CUSTFLD4", "CUSTFLD5",
                                        "NAME", "REFNUM"}));
    EXPECT_EQ(list->currentText(), QStringLiteral("REFNUM"));
    EXPECT_EQ(control<QLineEdit>(map, "txtItemRet")->text(), QStringLiteral("NAME"));
    auto* desc = control<QComboBox>(map, "cmbItemDesc");
    EXPECT_EQ(items(desc), (QStringList{"DESC", "PURCHASEDESC"}));
    EXPECT_EQ(desc->currentText(), QStringLiteral("DESC"));
    EXPECT_EQ(source(map)->text(), QString());
    closeMap(map);

    // Nothing remembered that the list offers: the first choice. A system without IIF
    // fields: "No Choices".
    sql(QStringLiteral("UPDATE tblSettings SET CustomScan = 'Gone'"));
    map = openMap();
    EXPECT_EQ(scanList(map, 0)->currentText(), QStringLiteral("CUSTFLD1"));
    closeMap(map);
    // Set while no window is open, so the next openMap() builds its lists and its caption for the
    // new system.
    appSettings().Accounting = QStringLiteral("Custom Text File");
    map = openMap();
    EXPECT_EQ(scanList(map, 0)->count(), 0);
    // With a count of 0 this text can only stand in the edit field of an editable combo box. It is
    // a placeholder and not an entry, unlike "no options" further down, which is a real item of
    // its list.
    EXPECT_EQ(scanList(map, 0)->currentText(), QStringLiteral("No Choices"));
    EXPECT_EQ(map->windowTitle(), QStringLiteral("Custom Text File Item Mapping"));
    closeMap(map);
}

// One source text under one accounting system with the outcome expected for it. The system matters
// because the same path can be readable for one and unknown to another: "/data/items.IIF" gives 1
// under QuickBooks and -1 under Custom Text File.
struct KindCase {
    const char* accounting;
    const char* text;
    // The value FileType() must return: 0 for a company file or document, 1 for IIF, 2 for .txt, 3
    // for .csv and -1 when the system cannot read the source. Kinds 2 and 3 share scan list 3.
    int kind;
    int list; // the scan list shown
};

TEST_F(MapWindowTest, TheSourceTextDecidesTheKindAndTheTypedTextStays) {
    // The rows cover the edges of the decision. Letter case in the ending is ignored, ".csv"
    // without a name before it is no file, and only the last ending counts, so "items.iif.bak"
    // gives -1. Peachtree takes IIF but no company file, and a system nobody defined takes
    // nothing, not even IIF.
    const KindCase cases[] = {
        {"QuickBooks", "C", -1, 2},
        {"QuickBooks", "/data/items.IIF", 1, 0},
        {"Custom Text File", "/data/items.IIF", -1, 2},
        {"QuickBooks", ".csv", -1, 2},
        {"QuickBooks", "a.csv", 3, 3},
        {"QuickBooks", "/data/items.Txt", 2, 3},
        {"Custom Text File", "/data/items.csv", 3, 3},
        {"QuickBooks", "/data/company.QBW", 0, 1},
        {"QuickBooks", "/data/shop.QbXml", 0, 1},
        {"Custom Text File", "/data/shop.qbxml", -1, 2},
        {"Peachtree", "/data/company.qbw", -1, 2},
        {"Peachtree", "/data/items.iif", 1, 0},
        {"No Such System", "/data/items.iif", -1, 2},
        {"QuickBooks", "/data/items.iif.bak", -1, 2},
    };
    frmMap* map = openMap();
    for (const KindCase& c : cases) {
        SCOPED_TRACE(std::string(c.accounting) + " / " + c.text);
        appSettings().Accounting = QString::fromLatin1(c.accounting);
        // The second and third rows hold the same path under different systems. Without clearing
        // the field first, setting an equal text would send no change signal, and the kind 1 found
        // under QuickBooks would still stand when -1 is expected.
        source(map)->setText(QString());
        source(map)->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(map->FileType(), c.kind);
        EXPECT_EQ(source(map)->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(visibleScanList(map), c.list);
        // The label's buddy has to move with the visible list, otherwise its access key would lead
        // to a hidden control.
        EXPECT_EQ(control<QLabel>(map, "lblItemScan")->buddy(), scanList(map, c.list));
        if (c.kind == -1) {
            EXPECT_EQ(items(scanList(map, 2)), QStringList{"no options"});
            EXPECT_EQ(scanList(map, 2)->currentText(), QStringLiteral("no options"));
        }
        if (c.kind == 2 || c.kind == 3) {
            // No file there yet: the default columns are offered.
            EXPECT_EQ(items(scanList(map, 3)), (QStringList{"Column 1", "Column 2", "Column 3"}));
            EXPECT_EQ(scanList(map, 3)->currentText(), QStringLiteral("Column 2"));
            EXPECT_EQ(control<QComboBox>(map, "cmbItemRet")->currentText(),
                      QStringLiteral("Column 1"));
            EXPECT_EQ(control<QLabel>(map, "lblItemRet")->buddy(),
                      control<QWidget>(map, "cmbItemRet"));
            // The text field follows the column chosen in cmbItemRet, so both hold "Column 1" at
            // this point.
            EXPECT_EQ(control<QLineEdit>(map, "txtItemRet")->text(), QStringLiteral("Column 1"));
        }
        if (c.kind == 0) {
            // No file at the source: QuickBooks is not asked and offers no names.
            EXPECT_EQ(scanList(map, 1)->currentText(), QStringLiteral("No Choices"));
            EXPECT_EQ(quickBooksLink().CompanyFile, QString::fromLatin1(c.text));
            EXPECT_EQ(quickBooksLink().Country, QStringLiteral("US"));
        } else {
            // The company path belongs to kind 0 alone. The row after the two company sources
            // would fail here if "/data/shop.QbXml" were left behind in the link.
            EXPECT_TRUE(quickBooksLink().CompanyFile.isEmpty());
        }
    }
    // Hardly any of these paths can be expected to exist, yet entering them must not raise a
    // message. Complaints about a missing file wait for Preview and Update Table.
    EXPECT_TRUE(prompts.shown().empty());

    // Typed one key at a time, a path arrives whole.
    appSettings().Accounting = QStringLiteral("QuickBooks");
    source(map)->clear();
    // Each key changes the text, so the source passes through unfinished states such as
    // "/tmp/x.ii" with kind -1. None of them may rewrite the field or lose a character, and the
    // last key turns the kind to 1.
    QTest::keyClicks(source(map), QStringLiteral("/tmp/x.iif"));
    EXPECT_EQ(source(map)->text(), QStringLiteral("/tmp/x.iif"));
    EXPECT_EQ(map->FileType(), 1);
    closeMap(map);
}

// Return field names of a delimited file mean nothing to an IIF file. "Column 1", whether left by
// a CSV source in the same session or loaded from CustomReturn, is not among the system's fields
// and gives way to NAME, while REFNUM is one of them and stays.
TEST_F(MapWindowTest, AnIifSourceAfterACustomFileTakesTheSystemsReturnField) {
    frmMap* map = openMap();
    auto* ret = control<QLineEdit>(map, "txtItemRet");
    source(map)->setText(QStringLiteral("/data/items.csv"));
    EXPECT_EQ(ret->text(), QStringLiteral("Column 1"));
    source(map)->setText(QStringLiteral("/data/items.iif"));
    EXPECT_EQ(ret->text(), QStringLiteral("NAME"));
    closeMap(map);

    // Stored after a custom import, then an IIF source remembered on closing.
    sql(QStringLiteral("UPDATE tblSettings SET Source = '/data/items.iif', "
                       "CustomReturn = 'Column 1'"));
    map = openMap();
    EXPECT_EQ(control<QLineEdit>(map, "txtItemRet")->text(), QStringLiteral("NAME"));
    closeMap(map);

    // A return field the system has is kept.
    sql(QStringLiteral("UPDATE tblSettings SET CustomReturn = 'REFNUM'"));
    map = openMap();
    EXPECT_EQ(control<QLineEdit>(map, "txtItemRet")->text(), QStringLiteral("REFNUM"));
    closeMap(map);
}

TEST_F(MapWindowTest, BrowseOffersTheSystemsSourcesAndChecksIifFilesForAnItemHeader) {
    // An all-lists export: its third line names accounts, its item header comes later.
    const QString dictionary =
        writeFile(QStringLiteral("items.iif"),
                  "!HDR\tPROD\r\nHDR\tQuickBooks Pro\r\n!ACCNT\tNAME\r\n"
                  "ACCNT\tSales\r\n!INVITEM\tNAME\tINVITEMTYPE\r\nINVITEM\tA\r\n");
    // The file to be refused under QuickBooks: it has the three header lines of an export, but
    // none of them starts with !INVITEM. Peachtree later accepts the same file.
    const QString other =
        writeFile(QStringLiteral("customers.IIF"), "!HDR\tPROD\n!HDR\tX\n!CUST\tNAME\n");
    const QString shortFile = writeFile(QStringLiteral("short.iif"), "!HDR\n!INVITEM\n");
    const QString named = writeFile(QStringLiteral("export.dat"), "!HDR\n!HDR\n!INVITEM\tNAME\n");
    const QString csv = writeFile(QStringLiteral("list.csv"), "a,b\n");

    frmMap* map = openMap();
    const QString all = QStringLiteral(
        "All Files (*.*)|*.*|QuickBooks Company File(*.qbw)|*.QBW |QuickBooks Company "
        "Document(*.qbxml)|*.QBXML|IIF File(*.iif)|*.IIF|Tab Delimited File(*.txt)|*.TXT|Comma "
        "Separated Values File(*.csv)|*.CSV");

    prompts.expectOpenFile(dictionary);
    click(map, QStringLiteral("cmdBrowseItmSrc"));
    EXPECT_EQ(prompts.shown().back().filter, all);
    // No source has been entered yet, so the dialog gets no starting folder.
    EXPECT_EQ(prompts.shown().back().folder, QString());
    EXPECT_EQ(source(map)->text(), dictionary);
    EXPECT_EQ(map->FileType(), 1);

    // Not an item export: told, and the source stays.
    prompts.expectOpenFile(other).expectMessage(
        QStringLiteral("Not a product export file of type IIF"), PromptAnswer::Ok);
    // Uses the menu entry instead of the button, so both ways into Browse are covered by the same
    // checks.
    map->findChild<QAction*>(QStringLiteral("mnuFBrowse"))->trigger();
    EXPECT_EQ(prompts.shown().back().title, QStringLiteral("QuickBooks"));
    EXPECT_EQ(prompts.shown().back().icon, PromptIcon::Information);
    EXPECT_EQ(source(map)->text(), dictionary);
    // The dialog starts in the folder of an existing source.
    EXPECT_EQ(prompts.shown()[prompts.shown().size() - 2].folder, folder.path() + u'/');

    // All three must pass without a message. short.iif ends after two lines with its item header
    // on the second, export.dat has the header on the third line under another ending, and
    // list.csv has none at all, because the header is not demanded of a CSV file.
    for (const QString& passes : {shortFile, named, csv}) {
        prompts.expectOpenFile(passes);
        click(map, QStringLiteral("cmdBrowseItmSrc"));
        EXPECT_EQ(source(map)->text(), passes);
    }
    // Cancelled: nothing changes, nothing is said.
    prompts.expectOpenFile(std::nullopt);
    click(map, QStringLiteral("cmdBrowseItmSrc"));
    EXPECT_EQ(source(map)->text(), csv);

    // A saved company document is QuickBooks' answer: taken without the IIF check.
    const QString document = writeFile(QStringLiteral("shop.QBXML"),
                                       "<?xml version=\"1.0\"?><QBXML><QBXMLMsgsRs/></QBXML>\n");
    prompts.expectOpenFile(document);
    click(map, QStringLiteral("cmdBrowseItmSrc"));
    EXPECT_EQ(source(map)->text(), document);
    EXPECT_EQ(map->FileType(), 0);
    // Choosing an existing company document starts work that goes on after the click. The next
    // choice waits until isWorking() is false, so the two do not overlap.
    ASSERT_TRUE(waitFor([map] { return !map->isWorking(); }));
    prompts.expectOpenFile(csv);
    click(map, QStringLiteral("cmdBrowseItmSrc"));

    // Peachtree's files are taken as they are; its list has no QuickBooks entry.
    appSettings().Accounting = QStringLiteral("Peachtree");
    prompts.expectOpenFile(other);
    click(map, QStringLiteral("cmdBrowseItmSrc"));
    EXPECT_EQ(prompts.shown().back().filter,
              QStringLiteral("All Files (*.*)|*.*|IIF File(*.iif)|*.IIF|Tab Delimited "
                             "File(*.txt)|*.TXT|Comma Separated Values File(*.csv)|*.CSV"));
    EXPECT_EQ(source(map)->text(), other);

    // A system without IIF: anything but its own kinds is refused.
    appSettings().Accounting = QStringLiteral("Custom Text File");
    // Two prompts are queued because one click raises both, first the dialog and then the refusal.
    // The source must stay at the file accepted under Peachtree, although that too is an IIF file
    // this system would not take.
    prompts.expectOpenFile(dictionary)
        .expectMessage(QStringLiteral("Selection not valid file type"), PromptAnswer::Ok);
    click(map, QStringLiteral("cmdBrowseItmSrc"));
    EXPECT_EQ(prompts.shown().back().title, QStringLiteral("Custom Text File"));
    EXPECT_EQ(source(map)->text(), other);

    // A system without a definition: no dialog at all.
    appSettings().Accounting = QStringLiteral("Unknown Books");
    // shown() holds dialogs and messages alike, so an unchanged size means that neither a file
    // dialog nor an error appeared.
    const std::size_t before = prompts.shown().size();
    click(map, QStringLiteral("cmdBrowseItmSrc"));
    EXPECT_EQ(prompts.shown().size(), before);
    appSettings().Accounting = QStringLiteral("QuickBooks");
    closeMap(map);
}

// Shared by the Preview and the Update Table tests. The latter reads only source, message and icon
// and leaves the other two texts empty. A marker in angle brackets is replaced by the path of a
// real file before the text is entered.
struct CheckCase {
    const char* label;
    const char* source; // "<file>" names an existing IIF file, "<csv>" an existing CSV
    const char* returnField;
    const char* scan;
    // May be just a part of what is shown: "is not a valid file." matches a message that also
    // names the file.
    const char* message; // empty: all checks pass
    PromptIcon icon;
};

// Each row fails one check and satisfies the ones before it. The last row, for example, has an
// existing file, a return field and a scan text, so only the unknown kind of "items.dat" is left
// to complain about.
TEST_F(MapWindowTest, PreviewChecksTheChoicesInOrder) {
    const QString iif = writeFile(QStringLiteral("items.iif"), "!INVITEM\tNAME\n");
    const QString odd = writeFile(QStringLiteral("items.dat"), "x\n");
    // The blank in front of the missing path is kept as typed, which is why the expected message
    // has two blanks after "File".
    const CheckCase cases[] = {
        {"blank source", "   ", "NAME", "CUSTFLD1", "Please enter a source file", PromptIcon::None},
        {"missing file", " /no/such/items.iif", "NAME", "CUSTFLD1",
         "Import File  /no/such/items.iif can not be found.", PromptIcon::Warning},
        {"no return", "<file>", "", "CUSTFLD1", "Please enter a return code", PromptIcon::None},
        {"no scan", "<file>", "NAME", "  ", "Please choose a scan control", PromptIcon::None},
        {"no kind", "<odd>", "NAME", "CUSTFLD1", "Please enter a valid source file",
         PromptIcon::None},
    };
    frmMap* map = openMap();
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.label);
        QString text = QString::fromLatin1(c.source);
        text.replace(QStringLiteral("<file>"), iif).replace(QStringLiteral("<odd>"), odd);
        // The source goes in first because a change of source can refill the return field and the
        // scan list. Set the other way round, the row's own values could be overwritten before the
        // click.
        source(map)->setText(text);
        control<QLineEdit>(map, "txtItemRet")->setText(QString::fromLatin1(c.returnField));
        // setEditText() can enter a text that is not in the list, such as the two blanks of the
        // "no scan" row. Choosing by index could not produce it.
        scanList(map, 0)->setEditText(QString::fromLatin1(c.scan));
        prompts.expectMessage(QString::fromLatin1(c.message), PromptAnswer::Ok);
        click(map, QStringLiteral("cmdItemPrev"));
        // Stops the test if the message never came, since shown().back() would then still be the
        // prompt of the row before.
        ASSERT_EQ(prompts.pending(), 0u);
        EXPECT_EQ(prompts.shown().back().text, QString::fromLatin1(c.message));
        EXPECT_EQ(prompts.shown().back().icon, c.icon);
        EXPECT_EQ(prompts.shown().back().title, QStringLiteral("Velmora Translator"));
        EXPECT_EQ(map->previewWindow(), nullptr);
    }
    closeMap(map);
}

// All three rows are refused, yet the "#" chosen beforehand must end up in the settings. That
// holds only while Update Table saves the delimiters before it looks at the source.
TEST_F(MapWindowTest, UpdateTableChecksTheSourceAndStoresTheDelimitersFirst) {
    const QString odd = writeFile(QStringLiteral("items.dat"), "x\n");
    // The trailing blank of the missing path is kept in the message too, hence the two blanks
    // before "can not be found".
    const CheckCase cases[] = {
        {"blank source", "  ", "", "", "Please specify an import file name.",
         PromptIcon::Information},
        {"missing file", "/no/such/list.csv ", "", "",
         "Import File /no/such/list.csv  can not be found.", PromptIcon::Warning},
        {"no kind", "<odd>", "", "", "is not a valid file.", PromptIcon::Warning},
    };
    frmMap* map = openMap();
    auto* del0 = control<QComboBox>(map, "CmbDel(0)");
    del0->setCurrentIndex(del0->findText(QStringLiteral("#")));
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.label);
        source(map)->setText(QString::fromLatin1(c.source).replace(QStringLiteral("<odd>"), odd));
        prompts.expectMessage(QString::fromLatin1(c.message), PromptAnswer::Ok);
        click(map, QStringLiteral("cmdUpdateDB"));
        EXPECT_EQ(prompts.shown().back().icon, c.icon);
    }
    EXPECT_EQ(prompts.shown().back().text,
              QStringLiteral("Import File ") + odd + QStringLiteral(" is not a valid file."));
    // Nothing was imported: the remembered source is the one from before.
    EXPECT_EQ(stored(QStringLiteral("Source")).toString(), QStringLiteral(" "));
    // Read while the window is still open, so the "#" can only have come from Update Table and not
    // from closing. UMDel1 and UMDel show the untouched second delimiter and check box.
    const MapSettings s = MapSettings::read();
    EXPECT_EQ(s.UMDel0, QStringLiteral("#"));
    EXPECT_EQ(s.UMDel1, QStringLiteral(";"));
    EXPECT_FALSE(s.UMDel);
    closeMap(map);
}

// Only Windows has the QuickBooks SDK: a company file itself is refused in plain words,
// under the title "Error", and no success follows.
TEST_F(MapWindowTest, ACompanyFileWithoutTheSdkIsAnErrorAndReportsNoSuccess) {
    const QString company = writeFile(QStringLiteral("Shop.QBW"), "not really a company file");
    const QString needs = QStringLiteral("The QuickBooks connection needs the QuickBooks SDK");
    // ASSERT_FALSE leaves only the lambda, not the test. It keeps back() from being called on an
    // empty list. The text is compared by its beginning because more may follow the common first
    // words.
    const auto expectError = [this, &needs] {
        ASSERT_FALSE(prompts.shown().empty());
        EXPECT_TRUE(prompts.shown().back().text.startsWith(needs));
        EXPECT_EQ(prompts.shown().back().title, QStringLiteral("Error"));
        EXPECT_EQ(prompts.shown().back().icon, PromptIcon::Warning);
    };
    frmMap* map = openMap();
    // Queued before the source is set, because entering the path of an existing company file
    // already asks for its names. A path without a file, as in the source-kind test, raises no
    // such prompt.
    prompts.expectMessage(needs, PromptAnswer::Ok);
    source(map)->setText(company);
    ASSERT_TRUE(waitFor([map] { return !map->isWorking(); }));
    ASSERT_EQ(map->FileType(), 0);
    expectError();
    EXPECT_EQ(scanList(map, 1)->currentText(), QStringLiteral("No Choices"));

    prompts.expectMessage(needs, PromptAnswer::Ok);
    click(map, QStringLiteral("cmdUpdateDB"));
    ASSERT_TRUE(waitFor([map] { return !map->isWorking(); }));
    expectError();
    // Searches all messages so far and not just the last, so a success reported before or after
    // the error would be found as well.
    EXPECT_FALSE(
        prompts.messages().contains(QStringLiteral("The Translation Table Updated Successfully")));
    // The choices were stored before the reader was asked, as for every kind.
    EXPECT_EQ(stored(QStringLiteral("Source")).toString(), company);

    // The preview opens empty after the same word.
    prompts.expectMessage(needs, PromptAnswer::Ok);
    click(map, QStringLiteral("cmdItemPrev"));
    ASSERT_TRUE(waitFor([map] { return !map->isWorking(); }));
    expectError();
    frmPreview* preview = map->previewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(control<QLineEdit>(preview, "txtReturn")->text(), QStringLiteral("Empty"));
    EXPECT_FALSE(control<QPushButton>(preview, "cmdNext")->isEnabled());
    closeMap(map);
}

// Both lists draw on the same 16 delimiters and each leaves out the one chosen in the other, which
// makes 15. When the second list moves from ";" to "|", the first loses "|", gets ";" back and
// keeps its own choice ",".
TEST_F(MapWindowTest, TheDelimiterListsNeverOfferTheOthersChoiceAndAreRemembered) {
    frmMap* map = openMap();
    auto* del0 = control<QComboBox>(map, "CmbDel(0)");
    auto* del1 = control<QComboBox>(map, "CmbDel(1)");
    EXPECT_EQ(del0->count(), 15);
    EXPECT_EQ(del0->findText(QStringLiteral(";")), -1);
    EXPECT_EQ(del0->currentText(), QStringLiteral(","));
    EXPECT_EQ(del1->count(), 15);
    EXPECT_EQ(del1->findText(QStringLiteral(",")), -1);
    EXPECT_EQ(del1->currentText(), QStringLiteral(";"));
    EXPECT_EQ(items(del0).first(), QStringLiteral(","));
    EXPECT_EQ(items(del0).last(), QStringLiteral("."));

    del1->setCurrentIndex(del1->findText(QStringLiteral("|")));
    EXPECT_EQ(del0->findText(QStringLiteral("|")), -1);
    EXPECT_NE(del0->findText(QStringLiteral(";")), -1);
    EXPECT_EQ(del0->currentText(), QStringLiteral(","));
    control<QCheckBox>(map, "ChUnit")->setChecked(true);
    // Update Table stores them even when it goes no further.
    prompts.expectMessage(QStringLiteral("Please specify an import file name."), PromptAnswer::Ok);
    click(map, QStringLiteral("cmdUpdateDB"));
    closeMap(map);

    map = openMap();
    EXPECT_EQ(control<QComboBox>(map, "CmbDel(1)")->currentText(), QStringLiteral("|"));
    EXPECT_EQ(control<QComboBox>(map, "CmbDel(0)")->findText(QStringLiteral("|")), -1);
    EXPECT_TRUE(control<QCheckBox>(map, "ChUnit")->isChecked());
    closeMap(map);
    // Reads the settings directly to fix the stored form, which MapSettings would hide: the flag
    // is the text "True" with a capital T, where Qt would turn a bool into "true".
    QSettings raw(QStringLiteral("Velmora Translator"), QStringLiteral("Velmora Translator"));
    EXPECT_EQ(raw.value(QStringLiteral("Settings/UMDel")).toString(), QStringLiteral("True"));
    EXPECT_EQ(raw.value(QStringLiteral("Settings/UMDel1")).toString(), QStringLiteral("|"));
}

TEST_F(MapWindowTest, ClosingStoresTheSourceAsTypedAndTheVisibleScanChoice) {
    frmMap* map = openMap();
    // The leading blanks must survive storing but not spoil the decision: the source still counts
    // as IIF, so list 0 is the visible one whose choice gets saved.
    source(map)->setText(QStringLiteral("  /data/items.iif"));
    scanList(map, 0)->setCurrentIndex(scanList(map, 0)->findText(QStringLiteral("NAME")));
    closeMap(map);
    EXPECT_EQ(stored(QStringLiteral("Source")).toString(), QStringLiteral("  /data/items.iif"));
    EXPECT_EQ(stored(QStringLiteral("CustomScan")).toString(), QStringLiteral("NAME"));
    EXPECT_EQ(stored(QStringLiteral("CustomReturn")).toString(), QStringLiteral("NAME"));

    // An empty source is stored as a blank; without a settings row one is added.
    sql(QStringLiteral("DELETE FROM tblSettings"));
    // Without a row there is no remembered scan choice either. The window falls back to the first
    // entry, CUSTFLD1, and that is what the stored row holds after closing.
    map = openMap();
    source(map)->setText(QString());
    closeMap(map);
    EXPECT_EQ(stored(QStringLiteral("Source")).toString(), QStringLiteral(" "));
    EXPECT_EQ(stored(QStringLiteral("CustomScan")).toString(), QStringLiteral("CUSTFLD1"));
}

TEST_F(MapWindowTest, ADelimitedFilesColumnNamesAreOfferedAndTheChoiceIsRemembered) {
    // The second name and the second value contain a comma inside quotes. Splitting at every comma
    // would give four columns instead of the three expected below.
    const QString csv = writeFile(QStringLiteral("sheet.csv"),
                                  "Barcode,\"Item, full name\",Notes\r\n111,\"Bolt, M8\",Hex\r\n");
    frmMap* map = openMap();
    auto* names = control<QCheckBox>(map, "chkColumnNames");
    auto* ret = control<QComboBox>(map, "cmbItemRet");
    EXPECT_FALSE(names->isVisible());
    source(map)->setText(csv);
    EXPECT_TRUE(names->isVisible());
    EXPECT_FALSE(names->isChecked());
    EXPECT_EQ(names->text(), QStringLiteral("First Line Holds Column &Names"));
    EXPECT_EQ(names->accessibleName(), QStringLiteral("First Line Holds Column Names"));
    EXPECT_EQ(ret->accessibleName(), control<QLabel>(map, "lblItemRet")->text());
    EXPECT_EQ(items(scanList(map, 3)), (QStringList{"Column 1", "Column 2", "Column 3"}));

    // Ticking the box must refill both lists at once from the first line of the file, without the
    // source being entered again.
    names->setChecked(true);
    EXPECT_EQ(items(scanList(map, 3)), (QStringList{"Barcode", "Item, full name", "Notes"}));
    EXPECT_EQ(items(ret), (QStringList{"Barcode", "Item, full name", "Notes"}));
    scanList(map, 3)->setCurrentIndex(0);
    ret->setCurrentIndex(1);
    // Only one row is added although the file has two lines, because the first now holds names.
    // With Barcode as scan and "Item, full name" as return column, the second line becomes scan
    // value 111, return value "Bolt, M8" and description "Hex".
    prompts.expectMessage(QStringLiteral("added 1, updated 0, deleted 0, rejected 0, excluded 0"),
                          PromptAnswer::Ok);
    click(map, QStringLiteral("cmdUpdateDB"));
    ASSERT_TRUE(waitFor([map] { return !map->isWorking(); }));
    EXPECT_EQ(rowsOf(folder.filePath(QStringLiteral("dbscan.mdb")),
                     QStringLiteral("SELECT ScanValue, ReturnValue, Descrip FROM tblScanReturn "
                                    "WHERE ScanValue = '111'")),
              QStringList{"111|Bolt, M8|Hex"});
    closeMap(map);

    // Opened again: the box is ticked and the chosen columns are chosen again.
    map = openMap();
    EXPECT_TRUE(control<QCheckBox>(map, "chkColumnNames")->isChecked());
    EXPECT_EQ(source(map)->text(), csv);
    // This name is in the list only when the first line is read as names, so it shows that the
    // source, the tick and the chosen columns are restored together.
    EXPECT_EQ(scanList(map, 3)->currentText(), QStringLiteral("Barcode"));
    EXPECT_EQ(control<QComboBox>(map, "cmbItemRet")->currentText(),
              QStringLiteral("Item, full name"));
    closeMap(map);
    QSettings raw(QStringLiteral("Velmora Translator"), QStringLiteral("Velmora Translator"));
    EXPECT_EQ(raw.value(QStringLiteral("Settings/FirstLineNames")).toString(),
              QStringLiteral("True"));
}

TEST_F(MapWindowTest, NoTwoControlsShareAnAccessKey) {
    frmMap* map = openMap();
    source(map)->setText(QStringLiteral("/data/items.csv")); // every control of the window shown
    QStringList accessKeys;
    // Gives the letter after the first ampersand in upper case, because access keys ignore case:
    // "First Line Holds Column &Names" gives N. A text without an ampersand, or with one at its
    // very end, gives a null QChar, which the loops skip.
    const auto keyOf = [](const QString& text) {
        const qsizetype at = text.indexOf(u'&');
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toUpper() : QChar();
    };
    for (QAbstractButton* b : map->findChildren<QAbstractButton*>()) {
        // isVisibleTo() asks whether the control would show with the window, whatever the state of
        // the window itself. Controls hidden on purpose are left out, since they cannot compete
        // for a key.
        if (b->isVisibleTo(map) && !keyOf(b->text()).isNull()) {
            accessKeys << QString(keyOf(b->text()));
        }
    }
    for (QLabel* l : map->findChildren<QLabel*>()) {
        if (l->isVisibleTo(map) && !keyOf(l->text()).isNull()) {
            accessKeys << QString(keyOf(l->text()));
        }
    }
    accessKeys << QString(keyOf(control<QMenu>(map, "mnuFile")->title()));
    // Removing duplicates shortens the list only if a key occurs twice: B, P, B would leave two of
    // three, and the message then prints all the keys.
    QStringList once = accessKeys;
    once.removeDuplicates();
    EXPECT_EQ(accessKeys.size(), once.size()) << accessKeys.join(u' ').toStdString();
    // N belongs to the column names box, which shows only for a delimited source. Finding it
    // proves that the box was part of the comparison.
    EXPECT_TRUE(accessKeys.contains(QStringLiteral("N")));
    closeMap(map);
}

TEST_F(MapWindowTest, APlaceholderOrAnEmptyListNeverReplacesTheRememberedScanChoice) {
    sql(QStringLiteral("UPDATE tblSettings SET CustomScan = 'REFNUM', CustomReturn = 'NAME'"));
    // A source of no known kind, and a company that gave no names: nothing to remember.
    for (const char* text : {"/data/notes.xyz", "/data/company.qbw"}) {
        SCOPED_TRACE(text);
        frmMap* map = openMap();
        source(map)->setText(QString::fromLatin1(text));
        closeMap(map);
        EXPECT_EQ(stored(QStringLiteral("CustomScan")).toString(), QStringLiteral("REFNUM"));
    }
}

TEST_F(MapWindowTest, AQuickBooksSourceAfterACsvShowsTheSystemsReturnFieldNotAColumn) {
    frmMap* map = openMap();
    auto* ret = control<QLineEdit>(map, "txtItemRet");
    source(map)->setText(QStringLiteral("/data/items.csv"));
    EXPECT_EQ(ret->text(), QStringLiteral("Column 1"));
    source(map)->setText(QStringLiteral("/data/company.qbw"));
    // A delimited source has its return column picked in cmbItemRet. For a company file the text
    // field must be on view again, with a field of the system in it.
    EXPECT_TRUE(ret->isVisible());
    EXPECT_EQ(ret->text(), QStringLiteral("NAME"));
    closeMap(map);
}

TEST_F(MapWindowTest, TheLastImportsCountsGoWhenAnotherSourceIsChosen) {
    // By default Column 2 is the scan value and Column 1 the return value. The line "R3,"
    // therefore has no scan value and is the one rejected, which brings up the counts and the
    // button for rejected rows.
    const QString csv = writeFile(QStringLiteral("sheet.csv"), "R1,S1\r\nR3,\r\nR2,S2\r\n");
    frmMap* map = openMap();
    map->show();
    source(map)->setText(csv);
    prompts.expectMessage(QStringLiteral("rejected 1"), PromptAnswer::Ok);
    click(map, QStringLiteral("cmdUpdateDB"));
    ASSERT_TRUE(waitFor([map] { return !map->isWorking(); }));
    auto* counts = control<QLabel>(map, "lblProgress");
    auto* rejected = control<QPushButton>(map, "cmdRejected");
    EXPECT_TRUE(counts->isVisible());
    EXPECT_TRUE(rejected->isVisible());
    source(map)->setText(QStringLiteral("/data/items.iif"));
    EXPECT_FALSE(counts->isVisible());
    EXPECT_FALSE(rejected->isVisible());
    closeMap(map);
}

// Saves through SettingsStore, where other tests write to appSettings() and then enter the source
// again. Here the window is not touched after the save, so caption, kind and scan list must change
// by themselves.
TEST_F(MapWindowTest, AnOpenWindowFollowsAnAccountingSystemSavedElsewhere) {
    frmMap* map = openMap();
    map->show();
    source(map)->setText(QStringLiteral("/data/company.qbw"));
    EXPECT_EQ(map->FileType(), 0);
    const auto saveAccounting = [](const QString& name) {
        // The other values are taken from the current record so that only the accounting system
        // changes. The active pattern is handed over under the name Append.
        const AppSettingsRecord& now = SettingsStore::instance().current();
        ASSERT_TRUE(SettingsStore::instance().saveSystem({.Accounting = name,
                                                          .autostart = now.autostart,
                                                          .Append = now.ActivePattern,
                                                          .IsDBShared = now.IsDBShared,
                                                          .SharedDataBase = now.SharedDataBase}));
    };
    saveAccounting(QStringLiteral("Peachtree"));
    EXPECT_EQ(map->windowTitle(), QStringLiteral("Peachtree Item Mapping"));
    // Peachtree has no company files: the source is no longer one it can read.
    EXPECT_EQ(map->FileType(), -1);
    EXPECT_EQ(visibleScanList(map), 2);
    // The path was kept while Peachtree could not read it, so going back is enough to make it kind
    // 0 again without retyping.
    saveAccounting(QStringLiteral("QuickBooks"));
    EXPECT_EQ(map->windowTitle(), QStringLiteral("QuickBooks Item Mapping"));
    EXPECT_EQ(map->FileType(), 0);
    closeMap(map);
}

TEST_F(MapWindowTest, ATypicalPathIsReadableAndTheSourceGrowsWithTheWindow) {
    frmMap* map = openMap();
    map->show();
    // Widths are final only after the window has been laid out and shown, so measuring waits for
    // that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map));
    QLineEdit* box = source(map);
    const QString path = QStringLiteral("/home/shop/Documents/Accounting/items-2026-12.iif");
    // Measured with the box's own font, so the check holds for whatever font and size the platform
    // supplies.
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(path));
    const int before = box->width();
    map->resize(map->width() + 200, map->height());
    // Lets the pending resize and layout events run. Without this the box could still have its old
    // width.
    QCoreApplication::processEvents();
    // Of the 200 added pixels at least 150 must go to the source box, which leaves up to 50 for
    // the rest of the row.
    EXPECT_GE(box->width(), before + 150);
    closeMap(map);
}

} // namespace

// The recent scans window beside a real main window and tray: opened from both menus while
// scanning goes on, following scans from a real pseudo-terminal as they arrive, filtering,
// copying, clearing and saving as CSV.
#include "MainWindowFixture.h"

#include "ui/history/RecentScansModel.h"
#include "ui/history/RecentScansWindows.h"
#include "ui/history/frmRecentScans.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

namespace {

class RecentScansTest : public MainWindowFixture {
public:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // The windows must exist before the menus are refreshed, since an item is enabled only if
        // its window is registered by then.
        windows = new RecentScansWindows(scan->history(), *main);
        main->refreshFeatureItems();
        tray->fillMenu();
    }

    // Scanning on the pty with 'ABC' in the table.
    void startScanning() {
        // The entry is in the table before the form loads and scanning starts, so the first scan
        // already finds it.
        useScannerPort();
        sql(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) "
                           "VALUES ('ABC', 'WIDGET', 12)"));
        main->Form_Load();
        scan->ScanTog(true);
        // An ASSERT in a helper ends the helper only; the calling test goes on after the failure.
        ASSERT_TRUE(scan->isScanning()) << prompts.messages().join(u'|').toStdString();
    }
    // Sends one scan and waits until the history has grown. It watches the history, not the table,
    // so it also works for scans the filter hides. It can't be used once the history is at its
    // capacity, as the size then stops growing.
    void scanned(const QByteArray& bytes) {
        const int before = scan->history().size();
        ASSERT_TRUE(pty->write(bytes + "\r\n"));
        ASSERT_TRUE(waitFor([&] { return scan->history().size() > before; }));
    }

    // Reports a missing control by name but still returns null, so the caller's next use of it
    // would crash after the message.
    template <typename T>
    static T* control(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << "no control " << name;
        return c;
    }
    // The text of a column of every row the table shows, top to bottom.
    static QStringList shown(frmRecentScans* w, int column) {
        // Reads the model behind the grid, so rows the filter hides are left out.
        QStringList out;
        const QAbstractItemModel* m = w->grid()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            out << m->index(r, column).data().toString();
        }
        return out;
    }
    // Replaces the selection. The row numbers count the rows as shown, newest first and after
    // filtering, not places in the history.
    static void selectRows(frmRecentScans* w, const QList<int>& rows) {
        QItemSelectionModel* sel = w->grid()->selectionModel();
        sel->clearSelection();
        for (const int r : rows) {
            sel->select(w->grid()->model()->index(r, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    RecentScansWindows* windows = nullptr; // owned by the main window
};

TEST_F(RecentScansTest, BothMenusShowOneWindowAndScanningGoesOn) {
    startScanning();
    main->show();
    auto* item = find<QAction>(QStringLiteral("mnuRecentScans"));
    EXPECT_EQ(item->text(), QStringLiteral("&Recent Scans"));
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(trayItem(QStringLiteral("MuRecentScans"))->text(), QStringLiteral("Recent Scans"));
    EXPECT_TRUE(trayItem(QStringLiteral("MuRecentScans"))->isEnabled());

    item->trigger();
    frmRecentScans* w = windows->window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Velmora Recent Scans"));
    // No stop-before-dialog question, nothing hidden, nothing stopped.
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(scan->isScanning());
    EXPECT_TRUE(main->isVisible());

    // The tray item must bring up the window the other menu has opened, not make a second one.
    trayItem(QStringLiteral("MuRecentScans"))->trigger();
    EXPECT_EQ(main->findChildren<frmRecentScans*>().size(), 1);
    EXPECT_EQ(windows->window(), w);
    EXPECT_TRUE(scan->isScanning());

    // Every control is named for assistive technology; the filter's label is its buddy.
    auto* label = control<QLabel>(w, "lblFilter");
    EXPECT_EQ(label->buddy(), control<QLineEdit>(w, "txtFilter"));
    EXPECT_FALSE(label->buddy()->accessibleName().isEmpty());
    EXPECT_FALSE(w->grid()->accessibleName().isEmpty());
    const std::pair<const char*, const char*> buttons[] = {{"cmdCopy", "&Copy"},
                                                           {"cmdClear", "C&lear"},
                                                           {"cmdSave", "&Save As..."},
                                                           {"cmdMap", "&Map..."},
                                                           {"cmdClose", "Cl&ose"}};
    for (const auto& [name, caption] : buttons) {
        auto* b = control<QPushButton>(w, name);
        EXPECT_EQ(b->text(), QString::fromLatin1(caption));
        // The accessible name is the caption without the shortcut mark: "C&lear" gives "Clear".
        // The marked letters C, L, S, M and O all differ, so no two buttons share a shortcut.
        EXPECT_EQ(b->accessibleName(), QString::fromLatin1(caption).remove(u'&'));
    }

    // The QPointer turns null when the window is destroyed, which tells closing with deletion from
    // mere hiding.
    QPointer<frmRecentScans> watch(w);
    QTest::mouseClick(control<QPushButton>(w, "cmdClose"), Qt::LeftButton);
    // Runs the deferred deletion now instead of waiting for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(scan->isScanning());
    item->trigger();
    EXPECT_NE(windows->window(), nullptr) << "a closed window opens again";
}

TEST_F(RecentScansTest, WithoutTheWindowRegisteredTheItemsAreDisabled) {
    // An empty function takes the registration that SetUp made away again. Both menus are then
    // refreshed, as in SetUp, so that they show the change.
    FeatureWindows::registerSideWindow(SideWindow::RecentScans, {});
    main->refreshFeatureItems();
    tray->fillMenu();
    EXPECT_FALSE(find<QAction>(QStringLiteral("mnuRecentScans"))->isEnabled());
    EXPECT_FALSE(trayItem(QStringLiteral("MuRecentScans"))->isEnabled());
}

TEST_F(RecentScansTest, RowsFollowScansFilterAndCopy) {
    startScanning();
    frmRecentScans* w = windows->show();
    scanned("ABC");
    scanned("NOPE");
    // The newest scan comes first. NOPE has no entry, so it was typed as it came with a unit of 1,
    // while ABC gave WIDGET and 12.
    EXPECT_EQ(shown(w, RecentScansModel::Scan), (QStringList{"NOPE", "ABC"}));
    EXPECT_EQ(shown(w, RecentScansModel::Typed), (QStringList{"NOPE", "WIDGET"}));
    EXPECT_EQ(shown(w, RecentScansModel::Unit), (QStringList{"1", "12"}));
    EXPECT_EQ(shown(w, RecentScansModel::Outcome), (QStringList{"Not in the table", "Translated"}));

    // A selected row stays selected as new scans push it down.
    selectRows(w, {0});
    // Row 0 is NOPE, which wasn't in the table and so can be mapped.
    EXPECT_TRUE(control<QPushButton>(w, "cmdMap")->isEnabled());
    scanned("ABC");
    ASSERT_EQ(w->grid()->selectionModel()->selectedRows().size(), 1);
    // The new ABC went in at row 0, so the selected NOPE moved from row 0 to row 1. The selection
    // follows the scan, not the position; otherwise Map would act on a different scan from the one
    // chosen.
    EXPECT_EQ(w->grid()->selectionModel()->selectedRows().front().row(), 1);
    EXPECT_TRUE(control<QPushButton>(w, "cmdMap")->isEnabled());
    selectRows(w, {0});
    EXPECT_FALSE(control<QPushButton>(w, "cmdMap")->isEnabled()) << "a translated scan";

    // The filter matches any column, without regard to letter case, and follows new scans.
    QTest::keyClicks(control<QLineEdit>(w, "txtFilter"), QStringLiteral("widget"));
    // No scan contains "widget": both rows match by what was typed for them.
    EXPECT_EQ(shown(w, RecentScansModel::Scan), (QStringList{"ABC", "ABC"}));
    scanned("NOPE");
    scanned("abc");
    // The NOPE sent with the filter on stays hidden, while "abc" is found in the table and appears
    // on top as it was scanned.
    EXPECT_EQ(shown(w, RecentScansModel::Scan), (QStringList{"abc", "ABC", "ABC"}));
    control<QLineEdit>(w, "txtFilter")->clear();
    // From the top the rows are now abc, NOPE, ABC, NOPE, ABC.
    EXPECT_EQ(w->grid()->model()->rowCount(), 5);

    // Copy: the selected rows as shown, tab-separated, under a header line.
    selectRows(w, {2, 1});
    // The rows were selected as 2, then 1, but are copied in the table's order: NOPE from row 1,
    // then ABC from row 2.
    QTest::mouseClick(control<QPushButton>(w, "cmdCopy"), Qt::LeftButton);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n');
    // The header, two rows and the empty piece after the last newline.
    ASSERT_EQ(lines.size(), 4) << QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Time\tScan\tTyped\tUnit\tOutcome"));
    const QStringList row1 = lines[1].split(u'\t');
    const QStringList row2 = lines[2].split(u'\t');
    ASSERT_EQ(row1.size(), 5);
    ASSERT_EQ(row2.size(), 5);
    EXPECT_EQ(row1.mid(1), (QStringList{"NOPE", "NOPE", "1", "Not in the table"}));
    EXPECT_EQ(row2.mid(1), (QStringList{"ABC", "WIDGET", "12", "Translated"}));
    // The time isn't known beforehand, so it is compared with what the table shows for the same
    // row.
    EXPECT_EQ(row1[0], shown(w, RecentScansModel::Time)[1]);
    EXPECT_TRUE(lines[3].isEmpty());
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(RecentScansTest, OddScansStayOneLineAndTheRingKeepsTheTableInStep) {
    // Scanning isn't started here: the records go straight into the history, and the open window
    // has to follow.
    ScanHistory& h = scan->history();
    frmRecentScans* w = windows->show();
    h.setCapacity(3);
    // The explicit length of 5 keeps the NUL and what follows it; a plain conversion would stop
    // after "A".
    h.appendTyped(QStringView(u"A\0\r\nB", 5).toString(), QStringLiteral("x"), 1.0,
                  ScanHistoryOutcome::NotInTable);
    h.appendTyped(QString(100000, u'9'), QStringLiteral("y"), 1.0, ScanHistoryOutcome::Wedge);
    // This record was added first, so it is in the last row. Control characters are shown as hex
    // codes, which keeps the row on one line.
    EXPECT_EQ(shown(w, RecentScansModel::Scan).last(), QStringLiteral("A<00><0D><0A>B"));
    EXPECT_TRUE(shown(w, RecentScansModel::Scan)
                    .first()
                    .endsWith(QStringLiteral("... (100000 characters)")));
    // Five more records in a history of three push out both typed ones as well as S0 and S1, so
    // S4, S3 and S2 remain. The table has to drop rows as it gains them.
    for (int i = 0; i < 5; ++i) {
        h.appendSkipped(QStringLiteral("S%1").arg(i), QStringLiteral("Error # 28000\r\nbad"));
    }
    EXPECT_EQ(shown(w, RecentScansModel::Scan), (QStringList{"S4", "S3", "S2"}));
    // The line break in an error text becomes a single space, unlike in a scan, where it would be
    // shown as <0D><0A>.
    EXPECT_EQ(shown(w, RecentScansModel::Outcome).first(),
              QStringLiteral("Skipped: Error # 28000 bad"));
    // A skipped scan typed nothing, so its unit is empty and not 0 or 1.
    EXPECT_EQ(shown(w, RecentScansModel::Unit).first(), QString());
}

TEST_F(RecentScansTest, ClearAsksFirst) {
    ScanHistory& h = scan->history();
    frmRecentScans* w = windows->show();
    h.appendTyped(QStringLiteral("A"), QStringLiteral("A"), 1.0, ScanHistoryOutcome::Wedge);
    // The answer is scripted before the click because the question comes up while the click is
    // being handled.
    prompts.expectMessage(QStringLiteral("Clear the list of recent scans?"), PromptAnswer::No);
    QTest::mouseClick(control<QPushButton>(w, "cmdClear"), Qt::LeftButton);
    EXPECT_EQ(w->grid()->model()->rowCount(), 1);
    prompts.expectMessage(QStringLiteral("Clear the list of recent scans?"), PromptAnswer::Yes);
    QTest::mouseClick(control<QPushButton>(w, "cmdClear"), Qt::LeftButton);
    EXPECT_EQ(w->grid()->model()->rowCount(), 0);
    EXPECT_TRUE(h.isEmpty());
    // With an empty list there is nothing to clear or save, so both buttons go off without the
    // window being opened again.
    EXPECT_FALSE(control<QPushButton>(w, "cmdClear")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(w, "cmdSave")->isEnabled());
}

TEST_F(RecentScansTest, SaveAsWritesCsv) {
    ScanHistory& h = scan->history();
    frmRecentScans* w = windows->show();
    h.appendTyped(QStringLiteral("A,1"), QStringLiteral("say \"hi\""), 2.5,
                  ScanHistoryOutcome::Translated);
    h.appendTyped(QStringLiteral("Zürich\t"), QStringLiteral("Zürich\t"), 1.0,
                  ScanHistoryOutcome::NotInTable);
    h.appendSkipped(QStringLiteral("B"), QStringLiteral("Error # 13\r\nType mismatch, \"x\""));

    const QString path = folder.filePath(QStringLiteral("scans.csv"));
    prompts.expectSaveFile(path);
    QTest::mouseClick(control<QPushButton>(w, "cmdSave"), Qt::LeftButton);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QList<QByteArray> lines = bytes.split('\n');
    // The header, three records and the empty piece after the last line end. Splitting at '\n'
    // leaves the '\r' on each line, which shows that lines end in CR LF.
    ASSERT_EQ(lines.size(), 5) << bytes.toStdString();
    EXPECT_EQ(lines[0], "Time,Scan,Typed,Unit,Outcome\r");
    // Each line: the time, then the fields, quoted where they hold a comma or a quote.
    const auto fieldsAfterTime = [&](int i) { return lines[i].mid(lines[i].indexOf(',') + 1); };
    // The typed text and the unit are empty, hence the three commas in a row. The outcome holds a
    // comma and quotes, so it is put in quotes and its own quotes are doubled: "x" becomes ""x"".
    EXPECT_EQ(fieldsAfterTime(1), "B,,,\"Skipped: Error # 13 Type mismatch, \"\"x\"\"\"\r");
    // Has no comma or quote and so stays unquoted; the tab is written as <09> and the ü in UTF-8.
    EXPECT_EQ(fieldsAfterTime(2),
              QStringLiteral("Zürich<09>,Zürich<09>,1,Not in the table\r").toUtf8());
    EXPECT_EQ(fieldsAfterTime(3), QByteArray("\"A,1\",\"say \"\"hi\"\"\",2.5,Translated\r"));
    EXPECT_TRUE(lines[4].isEmpty());
    EXPECT_EQ(lines[1].left(lines[1].indexOf(',')),
              RecentScansModel::cellText(h.at(0), RecentScansModel::Time).toUtf8());

    // Cancel writes nothing; a file that cannot be written is reported and changes nothing.
    prompts.expectSaveFile(std::nullopt);
    // A dialog answered with nullopt stands for Cancel, and no message is scripted to follow it.
    QTest::mouseClick(control<QPushButton>(w, "cmdSave"), Qt::LeftButton);
    const QString bad = folder.filePath(QStringLiteral("no such folder/scans.csv"));
    // The answers are scripted in the order they are needed: first the file name, then the message
    // about the failure. Here the window reports the error itself, where the controller alone
    // would throw.
    prompts.expectSaveFile(bad).expectMessage(QStringLiteral("could not be saved"),
                                              PromptAnswer::Ok);
    QTest::mouseClick(control<QPushButton>(w, "cmdSave"), Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(bad));
    // No answer is left over, so the cancelled dialog, the second one and the failure message were
    // all shown.
    EXPECT_EQ(prompts.pending(), 0u);
}

} // namespace

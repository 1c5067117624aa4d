// The translation table window beside a real main window and tray: opening from both
// menus, the fill, Delete All, the unload step, finding, editing and deleting single
// entries, and a database that is locked or goes away.
#include "MainWindowFixture.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "store/DatabaseUse.h"
#include "ui/common/FeatureWindows.h"
#include "ui/table/TableWindows.h"
#include "ui/table/TranslationTableModel.h"
#include "ui/table/frmDataEntry.h"
#include "ui/table/frmEditEntry.h"
#include "ui/table/frmProg.h"
#include "ui/common/frmMessage.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

namespace {

// Remembers what the progress window showed each time it appeared.
class ProgressWatch : public QObject {
public:
    // Filters at the application because the progress window is made while the table window opens,
    // before a test could get a pointer to it.
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    // Grows by one text per appearance, so comparing it with a list of one also proves that the
    // window came up once and not twice.
    QStringList shownTexts;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            if (auto* p = qobject_cast<frmProg*>(o)) {
                shownTexts << p->lblProgress()->text();
                // Asks whether the bar would be visible once its window is. The filter runs before
                // the window has handled its own Show event, so the question must not depend on
                // the window's state.
                EXPECT_TRUE(p->PBarmap()->isVisibleTo(p));
                EXPECT_EQ(p->windowTitle(), QStringLiteral("Velmora Translator"));
            }
        }
        // Lets the event go on to its receiver; true would swallow it.
        return false;
    }
};

// One entry to insert, in the order of the INSERT below. The grid has unit before description, so
// these positions are not column numbers. A default QVariant stands for a missing value, which is
// not the same as an empty text.
struct Row {
    QVariant scan;
    QVariant ret;
    QVariant descrip;
    QVariant unit;
};

// Puts the table window beside the fixture's main window and tray. The helpers check the database
// through connections of their own, so a test compares what the window shows with what was really
// stored.
class DataEntryWindowTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // Registered before refreshFeatureItems() runs, so that the refresh already finds the
        // window that mnuFDatEnter is to open.
        registerTranslationTableWindow();
        main->refreshFeatureItems();
        main->Form_Load();
        main->show();
    }

    // Writes all rows in one transaction, since a commit for each of 3000 rows would be slow. The
    // table has a primary key index, so the scan values must differ from each other and from those
    // already stored.
    void insertRows(const QString& dbFile, const std::vector<Row>& rows) {
        Database db = Database::open(dbFile);
        Database::Transaction tx(db);
        Statement ins = db.prepare(QStringLiteral(
            "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) VALUES (?1, ?2, "
            "?3, ?4)"));
        for (const Row& r : rows) {
            // SQLite refuses new values on a statement that has been stepped and not reset. On the
            // first round the reset does nothing.
            ins.reset();
            ins.bind(1, r.scan);
            ins.bind(2, r.ret);
            ins.bind(3, r.descrip);
            ins.bind(4, r.unit);
            ins.step();
        }
        tx.commit();
    }
    // Row i gets a scan value padded to five digits, so text order equals number order and, in an
    // otherwise empty table, the entry's number is also its row in the window. For i = 740 that is
    // SCAN00740, "Item 740", "Desc 740" and unit 741. A second call needs the table emptied first,
    // as the scan values would repeat.
    void insertNumbered(int n) {
        std::vector<Row> rows;
        for (int i = 0; i < n; ++i) {
            rows.push_back({QStringLiteral("SCAN%1").arg(i, 5, 10, QChar(u'0')),
                            QStringLiteral("Item %1").arg(i), QStringLiteral("Desc %1").arg(i),
                            1.0 + i});
        }
        insertRows(dbPath(), rows);
    }
    // An empty dbFile means the local database. The table name is joined to the text because SQL
    // cannot bind a name as a parameter.
    long long countIn(const QString& table, const QString& dbFile = {}) {
        Database db = Database::open(dbFile.isEmpty() ? dbPath() : dbFile);
        Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM ") + table);
        st.step();
        return st.column(0).toLongLong();
    }
    // Returns return value, description and unit in that order, or an empty list when there is no
    // such entry. Callers that index the result rely on the entry being there.
    QVariantList storedRow(const QString& scanValue, const QString& dbFile = {}) {
        Database db = Database::open(dbFile.isEmpty() ? dbPath() : dbFile);
        Statement st = db.prepare(QStringLiteral("SELECT ReturnValue, Descrip, Unit FROM "
                                                 "tblScanReturn WHERE ScanValue = ?1"));
        st.bind(1, scanValue);
        if (!st.step()) {
            return {};
        }
        return {st.column(0), st.column(1), st.column(2)};
    }

    // Hands back the window after the count has arrived, or null if none opened. Tests about the
    // time before the count trigger the menu action themselves, because the wait here would take
    // that state away.
    frmDataEntry* openFromMainMenu() {
        find<QAction>(QStringLiteral("mnuFDatEnter"))->trigger();
        // Finds any table window still owned by the main window, so an earlier one must really be
        // deleted before this is called again; closeWindow() sees to that.
        auto* w = main->findChild<frmDataEntry*>();
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_TRUE(w->isVisible());
            // A table longer than a page is counted after its first rows are shown.
            EXPECT_TRUE(waitFor([w] { return !w->countPending(); }));
        }
        return w;
    }
    template <typename T>
    static T* control(QWidget* w, const QString& name) {
        T* c = w->findChild<T*>(name);
        // Reports the name, as a bare null would not tell which control was looked for.
        EXPECT_NE(c, nullptr) << "no control " << name.toStdString();
        return c;
    }
    static QString cell(frmDataEntry* w, int row, int column) {
        // Asks the model of the whole table and not the grid's, so rows that are off the screen
        // can be read too. Columns are scan value, return value, unit and description.
        return w->model()->index(row, column).data().toString();
    }
    static QStringList headers(frmDataEntry* w) {
        QStringList h;
        for (int c = 0; c < 4; ++c) {
            h << w->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        }
        return h;
    }
    // The current entry's row in the table, checked against what the grid selects.
    static long long selectedRow(frmDataEntry* w) {
        // -1 means there is no current entry, and the checks below are then skipped. With a
        // current row they demand that it is on the screen, so after scrolling away from it a test
        // has to use currentRow() instead.
        const long long row = w->currentRow();
        const QModelIndexList selected = w->grid()->selectionModel()->selectedRows();
        if (row >= 0) {
            EXPECT_EQ(selected.size(), 1);
            if (selected.size() == 1) {
                // Grid rows count from the top of the screen, table rows from the start of the
                // table. With row 1500 on top, grid row 2 is table row 1502, and slice() does that
                // conversion.
                EXPECT_EQ(w->slice()->tableRow(selected.front().row()), row);
                EXPECT_EQ(w->slice()->tableRow(w->grid()->currentIndex().row()), row);
            }
            // contains() is true when the whole rectangle lies inside, so a row cut off at the
            // edge fails.
            const QRect shown = w->rowRect(row);
            EXPECT_TRUE(w->grid()->viewport()->rect().contains(shown)) << "row " << row;
        }
        return row;
    }
    void closeWindow(frmDataEntry* w) {
        // Becomes null when the window is deleted, which tells a closed window from one that is
        // merely hidden.
        QPointer<QWidget> watch(w);
        QTest::mouseClick(control<QPushButton>(w, QStringLiteral("cmdExit")), Qt::LeftButton);
        // A deleteLater() waits for the event loop to come round. Sending the posted deletion by
        // hand makes the window go now, so the next findChild() cannot come upon it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull()) << "the window is still open";
    }
    // A write lock of another program on the database until the returned handle goes.
    static Database lockedBy(const QString& dbFile) {
        // The caller has to keep the returned connection in a variable. If it were dropped at
        // once, the lock would go with it and the test would prove nothing.
        Database other = Database::open(dbFile, 0);
        // IMMEDIATE takes the write lock now and not at the first write. Nothing needs to be
        // changed, and ending the connection gives up the lock without leaving a trace in the
        // table.
        other.execute(QStringLiteral("BEGIN IMMEDIATE"));
        return other;
    }
};

TEST_F(DataEntryWindowTest, OpensFromTheDataMenuWithItsControlsColumnsAndCount) {
    const QString longScan(255, u'S');
    const QString longReturn(255, u'R');
    const QString longDescrip(255, u'D');
    // A1 sorts before the long run of S, so the entry without description and unit is row 0 and
    // the long one is row 1.
    insertRows(dbPath(), {{QStringLiteral("A1"), QStringLiteral("Apple"), QVariant(), QVariant()},
                          {longScan, longReturn, longDescrip, 2.5}});
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    // The main window stays hidden while the table window is open and comes back on closing.
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Velmora Translation Table Data"));
    auto* frame = control<QGroupBox>(w, QStringLiteral("fraDatEnt"));
    EXPECT_EQ(frame->title(), QStringLiteral("Translation Table"));
    EXPECT_TRUE(frame->font().bold());
    EXPECT_FALSE(w->grid()->font().bold()); // the caption alone
    EXPECT_EQ(w->grid()->objectName(), QStringLiteral("MSFlexGrid1"));
    EXPECT_EQ(w->grid()->parentWidget(), frame);
    EXPECT_FALSE(w->grid()->verticalHeader()->isVisible());

    EXPECT_EQ(headers(w),
              (QStringList{"Scan Value", "Return Value", "Unit of Measure", "Description"}));
    const std::array<int, 4> twips = frmDataEntry::columnWidthsTwips(8775);
    // The widths add up to 8415 of the 8775 twips given. The unit column gets 0, which is why it
    // is hidden further down.
    EXPECT_EQ(twips, (std::array<int, 4>{2018, 2009, 0, 4388}));
    // A twip is 1/1440 inch, so the pixel width depends on the screen: at 96 dpi 15 twips make a
    // pixel and 4388 twips come to between 292 and 293. Taking the screen's own value keeps the
    // check true at other scalings.
    const double dpi = w->screen()->logicalDotsPerInchX();
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(w->grid()->columnWidth(c),
                  frmMessage::twipsToPixels(twips[static_cast<std::size_t>(c)], dpi))
            << "column " << c;
    }
    EXPECT_TRUE(w->grid()->isColumnHidden(2));
    const QVariant left = QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    // Column 2 is left out since it is hidden.
    for (int c : {0, 1, 3}) {
        EXPECT_EQ(w->model()->index(0, c).data(Qt::TextAlignmentRole), left) << c;
    }

    auto* count = control<QLineEdit>(w, QStringLiteral("txtNumRec"));
    EXPECT_EQ(count->text(), QStringLiteral("2"));
    EXPECT_TRUE(count->isReadOnly());
    EXPECT_EQ(control<QPushButton>(w, QStringLiteral("cmdDltAll"))->text(),
              QStringLiteral("Delete A&LL"));
    EXPECT_EQ(control<QPushButton>(w, QStringLiteral("cmdExit"))->text(), QStringLiteral("Cl&ose"));
    EXPECT_EQ(control<QMenu>(w, QStringLiteral("mnuFile"))->title(), QStringLiteral("&File"));
    EXPECT_EQ(control<QAction>(w, QStringLiteral("mnuFDltAll"))->text(),
              QStringLiteral("Delete A&ll"));
    EXPECT_EQ(control<QAction>(w, QStringLiteral("mnuFClose"))->text(), QStringLiteral("Cl&ose"));

    // A missing unit reads "0", a missing description a blank; long values whole.
    EXPECT_EQ(cell(w, 0, 0), QStringLiteral("A1"));
    EXPECT_EQ(cell(w, 0, 1), QStringLiteral("Apple"));
    // The unit column is hidden in the grid, but the model still answers for it.
    EXPECT_EQ(cell(w, 0, 2), QStringLiteral("0"));
    EXPECT_EQ(cell(w, 0, 3), QString());
    EXPECT_EQ(cell(w, 1, 0), longScan);
    EXPECT_EQ(cell(w, 1, 1), longReturn);
    EXPECT_EQ(cell(w, 1, 2), QStringLiteral("2.5"));
    EXPECT_EQ(cell(w, 1, 3), longDescrip);

    // Centred on the screen.
    const QPoint centre = w->screen()->availableGeometry().center();
    // Allows a few pixels, both directions added together, for the rounding of halves when the
    // window is centred.
    EXPECT_LE((w->frameGeometry().center() - centre).manhattanLength(), 4);
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, EveryControlIsNamedForAssistiveTechnology) {
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    // Pairs of a label and the field it names. The buddy link lets the label's shortcut key reach
    // the field, and the accessible name has to repeat the label's text.
    const std::pair<const char*, const char*> buddies[] = {{"Label1", "txtNumRec"},
                                                           {"lblFind", "txtFind"}};
    for (const auto& [label, field] : buddies) {
        auto* l = control<QLabel>(w, label);
        EXPECT_EQ(l->buddy(), control<QWidget>(w, field)) << label;
        EXPECT_EQ(l->buddy()->accessibleName(), l->text()) << field;
    }
    EXPECT_EQ(control<QLabel>(w, QStringLiteral("Label1"))->text(),
              QStringLiteral("Total Records:"));
    // The count is there to be read: read-only, not greyed out.
    EXPECT_TRUE(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->isEnabled());
    EXPECT_TRUE(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->isReadOnly());
    for (auto* b : w->findChildren<QPushButton*>()) {
        // text() returns a copy, so taking out the ampersand leaves the button's shortcut alone:
        // "Cl&ose" is compared as "Close".
        EXPECT_EQ(b->accessibleName(), b->text().remove(u'&')) << b->objectName().toStdString();
    }
    EXPECT_FALSE(w->grid()->accessibleName().isEmpty());
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, TheTrayOpensAWindowOfItsOwn) {
    insertNumbered(3);
    // The tray's items are looked up after the menu has been filled, as the tray does not open
    // here by a real click.
    tray->fillMenu();
    trayItem(QStringLiteral("MuTable"))->trigger();
    // Looked for under the tray, which owns the window opened from there; openFromMainMenu() would
    // search under the main window.
    auto* w = tray->findChild<frmDataEntry*>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // No waiting for the count: three rows fit in the first page, so the total is known as soon as
    // the window shows.
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("3"));
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, TheFillShowsEveryRowBehindTheProgressWindow) {
    struct Case {
        int rows;
        int gridRows; // data rows of the grid: an empty table shows one empty row
    };
    // An empty table, a single entry, and a table far longer than the screen.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{600, 600}}) {
        SCOPED_TRACE(c.rows);
        // Clears the entries of the previous round, whose scan values would clash with the new
        // ones.
        sql(QStringLiteral("DELETE FROM tblScanReturn"));
        insertNumbered(c.rows);
        // Made anew in each round, before the window opens, so it starts with an empty list and
        // misses no appearance.
        ProgressWatch watch;
        frmDataEntry* w = openFromMainMenu();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(watch.shownTexts, QStringList{"Opening Translation Table..."});
        EXPECT_TRUE(w->findChildren<frmProg*>().isEmpty()) << "the progress window stays";
        EXPECT_EQ(w->model()->rowCount(), c.gridRows);
        EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(),
                  QString::number(c.rows));
        if (c.rows == 0) {
            for (int col = 0; col < 4; ++col) {
                EXPECT_EQ(cell(w, 0, col), QString());
            }
        } else {
            EXPECT_EQ(cell(w, 0, 0), QStringLiteral("SCAN00000"));
            EXPECT_EQ(cell(w, c.rows - 1, 0),
                      QStringLiteral("SCAN%1").arg(c.rows - 1, 5, 10, QChar(u'0')));
            // The last of n entries has the index n - 1 and the unit n, so 600 rows end with unit
            // 600.
            EXPECT_EQ(cell(w, c.rows - 1, 2), QString::number(c.rows));
        }
        closeWindow(w);
        main->show();
    }
}

TEST_F(DataEntryWindowTest, DeleteAllAnsweredNoChangesNothingAndFocusesClose) {
    insertNumbered(5);
    sql(QStringLiteral("INSERT INTO tblManual (ScanValue, ReturnValue) VALUES ('M', 'Manual')"));
    // The button and the menu item have to ask the same question and take No the same way.
    for (const bool fromMenu : {false, true}) {
        frmDataEntry* w = openFromMainMenu();
        ASSERT_NE(w, nullptr);
        // Scripted before the click, because the click does not return until the question has been
        // answered.
        prompts.expectMessage(frmDataEntry::kDeleteAllQuestion, PromptAnswer::No);
        if (fromMenu) {
            control<QAction>(w, QStringLiteral("mnuFDltAll"))->trigger();
        } else {
            QTest::mouseClick(control<QPushButton>(w, QStringLiteral("cmdDltAll")), Qt::LeftButton);
        }
        // back() needs at least one prompt, so a question that was not asked stops the test here.
        ASSERT_FALSE(prompts.shown().empty());
        const auto& asked = prompts.shown().back();
        EXPECT_EQ(asked.text, QStringLiteral("You have chosen to delete ALL records in this "
                                             "table.  Are you sure you want to do this?"));
        EXPECT_EQ(asked.title, QStringLiteral("Velmora Translator"));
        EXPECT_EQ(asked.buttons, PromptButtons::YesNoDefaultNo);
        EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 5);
        EXPECT_EQ(w->model()->rowCount(), 5);
        EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("5"));
        EXPECT_EQ(headers(w)[0], QStringLiteral("Scan Value"));
        // focusWidget() names the child that has the focus within its window, which holds even
        // when the window is not the active one on the desktop.
        EXPECT_EQ(w->focusWidget(), control<QWidget>(w, QStringLiteral("cmdExit")));
        closeWindow(w);
        main->show();
    }
}

TEST_F(DataEntryWindowTest, DeleteAllAnsweredYesEmptiesTheTableButNotTblManual) {
    insertNumbered(40);
    // Two entries in another table, counted afterwards to show that the deletion keeps to
    // tblScanReturn.
    sql(QStringLiteral("INSERT INTO tblManual (ScanValue, ReturnValue) VALUES ('M1', 'One'), "
                       "('M2', 'Two')"));
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    prompts.expectMessage(frmDataEntry::kDeleteAllQuestion, PromptAnswer::Yes);
    QTest::mouseClick(control<QPushButton>(w, QStringLiteral("cmdDltAll")), Qt::LeftButton);
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 0);
    EXPECT_EQ(countIn(QStringLiteral("tblManual")), 2);
    // An emptied table still shows one blank row, as a table opened empty does.
    EXPECT_EQ(w->model()->rowCount(), 1);
    EXPECT_EQ(cell(w, 0, 0), QString());
    // After Delete All the headings change to these short ones, with none over the last two
    // columns. Unchanged headings are therefore the sign, in the No and the locked case, that the
    // grid was not cleared.
    EXPECT_EQ(headers(w), (QStringList{"Scan", "Return", "", ""}));
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("0"));
    EXPECT_EQ(w->focusWidget(), control<QWidget>(w, QStringLiteral("cmdExit")));
    // The widths set at load stay.
    EXPECT_TRUE(w->grid()->isColumnHidden(2));
    EXPECT_GT(w->grid()->columnWidth(3), w->grid()->columnWidth(0));
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, DeleteAllOnALockedDatabaseTellsAndDeletesNothing) {
    insertNumbered(4);
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    // Makes the window give up at once. The lock is held by this same thread, so it could not be
    // released during a wait.
    w->setLockWaitMs(0);
    {
        // The block bounds the lock: it is gone before the table is counted again below.
        Database lock = lockedBy(dbPath());
        prompts.expectMessage(frmDataEntry::kDeleteAllQuestion, PromptAnswer::Yes);
        // The question comes first and the failed write after it, so the two prompts are expected
        // in that order.
        prompts.expectMessage(QStringLiteral("it is in use"), PromptAnswer::Ok);
        QTest::mouseClick(control<QPushButton>(w, QStringLiteral("cmdDltAll")), Qt::LeftButton);
    }
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 4);
    EXPECT_EQ(w->model()->rowCount(), 4);
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("4"));
    EXPECT_EQ(headers(w)[0], QStringLiteral("Scan Value"));
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, WhileOpenItUsesTheDatabaseAndClosingBringsTheMainWindowBack) {
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    // The window enters itself as a user of the file while open, and the entry has to go with it;
    // one left behind would make the database look in use.
    EXPECT_EQ(databaseUsers(dbPath()), QStringList{"the Translation Table window"});
    closeWindow(w);
    EXPECT_TRUE(databaseUsers(dbPath()).isEmpty());
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(scan->isScanning()); // automatic start is off
}

TEST_F(DataEntryWindowTest, FromTheTrayWithTheMainWindowHiddenClosingStartsScanning) {
    useScannerPort();
    // SetUp() ran Form_Load() before the scanner port was set, so it is run again now.
    main->Form_Load();
    main->hide();
    // Together with hide() this gives the state of a program living in the tray. Closing the table
    // window must then start scanning and leave the main window hidden, the reverse of the test
    // above.
    tray->setHidMain(true);
    ASSERT_FALSE(scan->isScanning());
    tray->fillMenu();
    trayItem(QStringLiteral("MuTable"))->trigger();
    auto* w = tray->findChild<frmDataEntry*>();
    ASSERT_NE(w, nullptr);
    closeWindow(w);
    EXPECT_TRUE(scan->isScanning());
    EXPECT_FALSE(main->isVisible());
    // Scanning was started by the close and is stopped here, before the fixture is taken down.
    ignoringFailures([this] { scan->ScanTog(false); });
}

TEST_F(DataEntryWindowTest, TheFindBoxJumpsByScanValueThenByReturnValue) {
    insertNumbered(900);
    // Sorts after every SCAN value, so with 900 numbered entries it is row 900. Its return value
    // starts with a word that no scan value starts with.
    insertRows(dbPath(), {{QStringLiteral("zz-Last"), QStringLiteral("Widget Special"), QVariant(),
                           QVariant()}});
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    auto* box = control<QLineEdit>(w, QStringLiteral("txtFind"));
    // Typing looks at the scan values through the index, letter case ignored.
    QTest::keyClicks(box, QStringLiteral("scan0074"));
    // "scan0074" is the start of SCAN00740 to SCAN00749, and the first of them is chosen. One more
    // character, 5, narrows it to SCAN00745.
    EXPECT_EQ(selectedRow(w), 740);
    EXPECT_EQ(cell(w, selectedRow(w), 0), QStringLiteral("SCAN00740"));
    QTest::keyClicks(box, QStringLiteral("5"));
    EXPECT_EQ(cell(w, selectedRow(w), 0), QStringLiteral("SCAN00745"));
    // Enter also looks at the return values.
    box->clear();
    QTest::keyClicks(box, QStringLiteral("widget s"));
    EXPECT_EQ(selectedRow(w), 740 + 5); // typing alone found nothing new
    QTest::keyClick(box, Qt::Key_Return);
    // No scan value starts with "widget s", so the search goes on to the return values and finds
    // "Widget Special".
    EXPECT_EQ(selectedRow(w), 900);
    // Nothing found: the user is told.
    box->setText(QStringLiteral("no such thing"));
    prompts.expectMessage(QStringLiteral("starts with \"no such thing\""), PromptAnswer::Ok);
    QTest::mouseClick(control<QPushButton>(w, QStringLiteral("cmdFind")), Qt::LeftButton);
    // A search without a result leaves the current entry where it was.
    EXPECT_EQ(selectedRow(w), 900);
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, EditingAnEntryStoresItInOneChangeAndShowsIt) {
    insertNumbered(300);
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    // A double click: a click, then the second press.
    const QPoint point = w->rowRect(3).center();
    QTest::mouseClick(w->grid()->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(w->grid()->viewport(), Qt::LeftButton, {}, point);
    frmEditEntry* dialog = w->editDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    auto* ret = control<QLineEdit>(dialog, QStringLiteral("txtReturnValue"));
    auto* descrip = control<QLineEdit>(dialog, QStringLiteral("txtDescrip"));
    auto* unit = control<QLineEdit>(dialog, QStringLiteral("txtUnit"));
    EXPECT_EQ(control<QLineEdit>(dialog, QStringLiteral("txtScanValue"))->text(),
              QStringLiteral("SCAN00003"));
    EXPECT_TRUE(control<QLineEdit>(dialog, QStringLiteral("txtScanValue"))->isReadOnly());
    EXPECT_EQ(ret->text(), QStringLiteral("Item 3"));
    // The unit is the index plus one, so entry 3 has 4.
    EXPECT_EQ(unit->text(), QStringLiteral("4"));
    // The field sizes of the delivered table bound the texts.
    EXPECT_EQ(ret->maxLength(), 255);
    EXPECT_EQ(descrip->maxLength(), 255);
    for (const char* label : {"lblReturnValue", "lblDescrip", "lblUnit", "lblScanValue"}) {
        auto* l = control<QLabel>(dialog, label);
        ASSERT_NE(l->buddy(), nullptr) << label;
        EXPECT_EQ(l->buddy()->accessibleName(), l->text()) << label;
    }

    // Not a number: the user is told and the dialog stays with what was typed.
    ret->setText(QStringLiteral("Item three"));
    // The return value above is valid and the unit is not. Neither may be stored, which the look
    // at the entry below confirms: one bad field holds back the whole change.
    unit->setText(QStringLiteral("a dozen"));
    prompts.expectMessage(QStringLiteral("The unit of measure must be a number."),
                          PromptAnswer::Ok);
    QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(storedRow(QStringLiteral("SCAN00003"))[0], QVariant(QStringLiteral("Item 3")));
    ret->clear();
    // Puts the unit right, so the blank return value is the one thing left to refuse.
    unit->setText(QStringLiteral("12"));
    prompts.expectMessage(QStringLiteral("The return value cannot be blank."), PromptAnswer::Ok);
    QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());

    ret->setText(QStringLiteral("Item three"));
    descrip->clear();
    unit->setText(QStringLiteral("0.25"));
    // The dialog deletes itself after storing, so the raw pointer must not be used past the click
    // below.
    QPointer<frmEditEntry> watch(dialog);
    QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(storedRow(QStringLiteral("SCAN00003")),
              (QVariantList{QStringLiteral("Item three"), QVariant(), 0.25}));
    EXPECT_EQ(cell(w, 3, 1), QStringLiteral("Item three"));
    EXPECT_EQ(cell(w, 3, 3), QString());
    EXPECT_EQ(cell(w, 3, 2), QStringLiteral("0.25"));
    EXPECT_EQ(selectedRow(w), 3);
    // The neighbouring entry is looked at to show that the change touched one row alone.
    EXPECT_EQ(storedRow(QStringLiteral("SCAN00004"))[0], QVariant(QStringLiteral("Item 4")));
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, AnEditOnALockedDatabaseTellsAndChangesNothing) {
    insertNumbered(3);
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    w->setLockWaitMs(0);
    // F2 works on the current entry, and a newly opened window has none.
    w->setCurrentRow(1);
    QTest::keyClick(w->grid(), Qt::Key_F2); // the keyboard's way to the dialog
    frmEditEntry* dialog = w->editDialog();
    ASSERT_NE(dialog, nullptr);
    control<QLineEdit>(dialog, QStringLiteral("txtReturnValue"))->setText(QStringLiteral("New"));
    {
        Database lock = lockedBy(dbPath());
        prompts.expectMessage(QStringLiteral("The entry \"SCAN00001\" was not changed."),
                              PromptAnswer::Ok);
        QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
        // The click has run the message to its end by now, so it can be looked at while the lock
        // is still held. The first part of the text names the entry, this part the reason.
        ASSERT_FALSE(prompts.shown().empty());
        EXPECT_TRUE(prompts.shown().back().text.contains(QStringLiteral("it is in use")));
    }
    EXPECT_TRUE(dialog->isVisible()); // the user's values wait for another try
    EXPECT_EQ(storedRow(QStringLiteral("SCAN00001"))[0], QVariant(QStringLiteral("Item 1")));
    // The table window keeps the old value too, as nothing was stored.
    EXPECT_EQ(cell(w, 1, 1), QStringLiteral("Item 1"));
    // Once the lock is gone the same dialog stores the change.
    QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
    // The typed value was still in the dialog, so pressing OK again was enough.
    EXPECT_EQ(storedRow(QStringLiteral("SCAN00001"))[0], QVariant(QStringLiteral("New")));
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, TheDeleteKeyRemovesTheSelectedEntryAfterAsking) {
    insertNumbered(6);
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    w->setLockWaitMs(0);
    w->setCurrentRow(2);

    // The expected text is a fragment with the scan value in it, which proves that the question is
    // about row 2 and not about another entry.
    prompts.expectMessage(QStringLiteral("delete the entry \"SCAN00002\""), PromptAnswer::No);
    QTest::keyClick(w->grid(), Qt::Key_Delete);
    EXPECT_EQ(prompts.shown().back().buttons, PromptButtons::YesNoDefaultNo);
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 6);

    {
        // Deletion is asked for before it is tried, so the lock is met after the Yes and the user
        // gets a second message.
        Database lock = lockedBy(dbPath());
        prompts.expectMessage(QStringLiteral("delete the entry \"SCAN00002\""), PromptAnswer::Yes);
        prompts.expectMessage(QStringLiteral("The entry \"SCAN00002\" was not deleted."),
                              PromptAnswer::Ok);
        QTest::keyClick(w->grid(), Qt::Key_Delete);
    }
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 6);
    // The row stays in the window when it could not be deleted from the table.
    EXPECT_EQ(w->model()->rowCount(), 6);

    prompts.expectMessage(QStringLiteral("delete the entry \"SCAN00002\""), PromptAnswer::Yes);
    QTest::keyClick(w->grid(), Qt::Key_Delete);
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 5);
    EXPECT_TRUE(storedRow(QStringLiteral("SCAN00002")).isEmpty());
    EXPECT_EQ(w->model()->rowCount(), 5);
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("5"));
    // SCAN00003 moves up into row 2 and becomes the current entry, so pressing Delete repeatedly
    // works down the table.
    EXPECT_EQ(cell(w, selectedRow(w), 0), QStringLiteral("SCAN00003")); // the next one
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, WithSharingOnTheSharedDatabaseIsShownAndChanged) {
    const QString shared = folder.filePath(QStringLiteral("shared.mdb"));
    // Copied before any entry is added, so both files have the tables but different contents: two
    // entries locally, one in the shared file. The count in the window then tells which of them it
    // reads.
    ASSERT_TRUE(QFile::copy(dbPath(), shared));
    insertNumbered(2);
    insertRows(shared, {{QStringLiteral("SH1"), QStringLiteral("Shared one"), QVariant(), 1.0}});
    // Sharing is switched on in the record in memory, before the window opens and chooses its
    // database.
    appSettings().IsDBShared = true;
    appSettings().SharedDataBase = shared;
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("1"));
    EXPECT_EQ(cell(w, 0, 0), QStringLiteral("SH1"));
    EXPECT_EQ(databaseUsers(shared), QStringList{"the Translation Table window"});
    EXPECT_TRUE(databaseUsers(dbPath()).isEmpty());
    prompts.expectMessage(frmDataEntry::kDeleteAllQuestion, PromptAnswer::Yes);
    QTest::mouseClick(control<QPushButton>(w, QStringLiteral("cmdDltAll")), Qt::LeftButton);
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn"), shared), 0);
    // The local entries outlive a Delete All made on the shared database.
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 2);
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, ADatabaseThatGoesAwayWhileOpenIsReportedOnceAndNothingBreaks) {
    // Long enough that the last rows have not been read when the file goes away, so showing them
    // needs a new read.
    insertNumbered(2000);
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QFile::rename(dbPath(), folder.filePath(QStringLiteral("moved.mdb"))));
    // Expected once, although scrolling and the loop below ask for many rows that cannot be read.
    prompts.expectMessage(QStringLiteral("The translation table could not be read."),
                          PromptAnswer::Ok);
    // Scrolling to the end makes the window fetch rows it does not have yet.
    w->scrollBar()->setValue(w->scrollBar()->maximum());
    for (int i = 1990; i < 2000; ++i) {
        // A row that cannot be read shows blank cells.
        EXPECT_EQ(cell(w, i, 0), QString());
    }
    // The message comes through the event loop and not from within the scrolling, hence the wait.
    EXPECT_TRUE(waitFor([this] { return prompts.pending() == 0; }));
    QCoreApplication::processEvents();
    closeWindow(w);
}

// A table of several pages: the grid's view holds a screenful of rows whatever the
// table's length, and the keys, the wheel and the scroll bar move through all of it.
TEST_F(DataEntryWindowTest, TheScrollBarShowsOnlyWhileSomeRowsDoNotFit) {
    insertNumbered(8);
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    const int page = w->shownRows();
    // Guards the premise of the first half: if the eight entries did not fit on the screen, a
    // missing scroll bar would be wrong.
    ASSERT_GE(page, static_cast<int>(countIn(QStringLiteral("tblScanReturn"))));
    EXPECT_FALSE(w->scrollBar()->isVisible());
    closeWindow(w);

    std::vector<Row> more;
    // Adds as many entries as fit on the screen to the eight already there, which is eight too
    // many at any window size.
    for (int i = 0; i < page; ++i) {
        more.push_back({QStringLiteral("MORE%1").arg(i), QStringLiteral("M"), QString(), 1.0});
    }
    insertRows(dbPath(), more);
    w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->scrollBar()->isVisible());
    closeWindow(w);
}

// The model stands for all 3000 rows, while the grid holds a screenful that is refilled as the
// scroll bar moves. The test walks through the table by key, wheel, scroll bar and click and
// checks that both stay in step.
TEST_F(DataEntryWindowTest, ALongTableIsBrowsedThroughAScreenfulOfRows) {
    insertNumbered(3000);
    ProgressWatch watch;
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(watch.shownTexts, QStringList{"Opening Translation Table..."});
    EXPECT_TRUE(w->findChildren<frmProg*>().isEmpty()) << "the progress window stays";
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("3000"));
    EXPECT_EQ(w->model()->rowCount(), 3000);
    const int page = w->shownRows();
    ASSERT_GT(page, 3);
    // One row more than fits whole, so the strip at the bottom edge shows part of a row and not a
    // gap.
    EXPECT_EQ(w->grid()->model()->rowCount(), page + 1);
    EXPECT_EQ(w->grid()->verticalHeader()->count(), page + 1);
    // The bar's value is the table row on top. If 20 rows fit, it ends at 2980, where rows 2980 to
    // 2999 fill the screen.
    EXPECT_EQ(w->scrollBar()->maximum(), 3000 - page);
    EXPECT_EQ(w->scrollBar()->accessibleName(), QStringLiteral("Translation Table rows"));
    EXPECT_EQ(selectedRow(w), -1);
    // Reads the first row of the grid's own model, which is whatever table row stands on top at
    // the moment.
    const auto shownTop = [w] { return w->grid()->model()->index(0, 0).data().toString(); };

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        long long row; // current afterwards
    };
    // Each step starts from the row the one before it ended on. With 20 rows to a page the current
    // row goes 0, 1, 2999, 2999, 2979, 2978, 0, 0, 20. The repeated numbers are the keys that must
    // stop at either end of the table.
    const Step steps[] = {
        {Qt::Key_Down, Qt::NoModifier, 0}, // the first key picks the top row
        {Qt::Key_Down, Qt::NoModifier, 1},         {Qt::Key_End, Qt::ControlModifier, 2999},
        {Qt::Key_Down, Qt::NoModifier, 2999},      {Qt::Key_PageUp, Qt::NoModifier, 2999 - page},
        {Qt::Key_Up, Qt::NoModifier, 2998 - page}, {Qt::Key_Home, Qt::ControlModifier, 0},
        {Qt::Key_Up, Qt::NoModifier, 0},           {Qt::Key_PageDown, Qt::NoModifier, page},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
        QTest::keyClick(w->grid(), step.key, step.modifiers);
        EXPECT_EQ(selectedRow(w), step.row); // selected and on screen
        // The text on the screen is compared as well as the number, so a grid that moved without
        // being refilled would be noticed.
        EXPECT_EQ(w->grid()->currentIndex().data().toString(),
                  QStringLiteral("SCAN%1").arg(step.row, 5, 10, QChar(u'0')));
    }
    // Ctrl+End shows the last row whole at the bottom.
    QTest::keyClick(w->grid(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(w->scrollBar()->value(), w->scrollBar()->maximum());
    EXPECT_EQ(shownTop(), QStringLiteral("SCAN%1").arg(3000 - page, 5, 10, QChar(u'0')));

    // The wheel and the scroll bar move the rows shown, not the current entry.
    QTest::keyClick(w->grid(), Qt::Key_Home, Qt::ControlModifier);
    const QPoint inside = w->grid()->viewport()->rect().center();
    // A turn of -120 is one notch of an ordinary wheel towards the user. The event goes to the
    // viewport, where the grid receives its mouse input.
    QWheelEvent wheel(inside, w->grid()->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w->grid()->viewport(), &wheel);
    EXPECT_GT(w->scrollBar()->value(), 0);
    // The grid's own scroll bar stays at 0: the contents change under a view that itself does not
    // scroll.
    EXPECT_EQ(w->grid()->verticalScrollBar()->value(), 0);
    w->scrollBar()->setValue(1500);
    EXPECT_EQ(shownTop(), QStringLiteral("SCAN01500"));
    // Row 0 is still the current entry but far off the screen, so the grid has nothing to select.
    EXPECT_EQ(w->currentRow(), 0);
    EXPECT_TRUE(w->grid()->selectionModel()->selectedRows().isEmpty());
    // A click chooses the entry under it; the next key goes on from there.
    QTest::mouseClick(w->grid()->viewport(), Qt::LeftButton, {}, w->rowRect(1502).center());
    // With row 1500 on top this is the third row shown. Had the click been taken as a grid row,
    // the current entry would be 2.
    EXPECT_EQ(selectedRow(w), 1502);
    QTest::keyClick(w->grid(), Qt::Key_Down);
    EXPECT_EQ(selectedRow(w), 1503);

    // A taller window shows more rows; the end is still reached whole; the widths stay.
    w->resize(w->width(), w->height() + 10 * w->grid()->verticalHeader()->defaultSectionSize());
    // Lets the new size reach the grid before the rows are counted.
    QCoreApplication::processEvents();
    const int taller = w->shownRows();
    // The window grew by ten row heights, so more rows have to fit. The grid's model and the end
    // of the scroll bar follow the new number.
    EXPECT_GT(taller, page);
    EXPECT_EQ(w->grid()->model()->rowCount(), taller + 1);
    EXPECT_EQ(w->scrollBar()->maximum(), 3000 - taller);
    QTest::keyClick(w->grid(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(selectedRow(w), 2999);
    EXPECT_EQ(shownTop(), QStringLiteral("SCAN%1").arg(3000 - taller, 5, 10, QChar(u'0')));
    EXPECT_TRUE(w->grid()->isColumnHidden(2));
    EXPECT_GT(w->grid()->columnWidth(3), w->grid()->columnWidth(0));
    closeWindow(w);
}

// Until the count of a long table is there the progress window says so without holding
// the window: its first rows take keys and the wheel, the scroll bar spans them, and
// Ctrl+End waits for the count. Closing it meanwhile leaves nothing behind.
TEST_F(DataEntryWindowTest, WhileALongTableIsCountedItsFirstRowsTakeInputAndClosingIsSafe) {
    insertNumbered(3000);
    // Opened without openFromMainMenu(), which would wait until the count is there.
    find<QAction>(QStringLiteral("mnuFDatEnter"))->trigger();
    auto* w = main->findChild<frmDataEntry*>();
    ASSERT_NE(w, nullptr);
    // The count comes through the event loop, which has not run yet.
    ASSERT_TRUE(w->countPending());
    const QList<frmProg*> progress = w->findChildren<frmProg*>();
    ASSERT_EQ(progress.size(), 1);
    EXPECT_TRUE(progress.front()->isVisible());
    // A modal progress window would keep the keys and the wheel from the table.
    EXPECT_EQ(progress.front()->windowModality(), Qt::NonModal);
    EXPECT_EQ(progress.front()->lblProgress()->text(),
              QStringLiteral("Opening Translation Table..."));
    // Blank and not a provisional number, as the total is unknown.
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QString());
    const int page = w->shownRows();
    const int known = TranslationTableReader::kDefaultPageSize;
    // Until the total is known the bar covers the rows of the first page that was read, so its end
    // is that page size less a screenful.
    EXPECT_EQ(w->scrollBar()->maximum(), known - page);

    QTest::keyClick(w->grid(), Qt::Key_Down);
    EXPECT_EQ(selectedRow(w), 0);
    QTest::keyClick(w->grid(), Qt::Key_PageDown);
    // The first Down chose row 0 and PageDown goes a whole screenful further, still inside the
    // rows already read.
    EXPECT_EQ(selectedRow(w), page);
    EXPECT_EQ(w->grid()->currentIndex().data().toString(),
              QStringLiteral("SCAN%1").arg(page, 5, 10, QChar(u'0')));
    const QPoint inside = w->grid()->viewport()->rect().center();
    QWheelEvent wheel(inside, w->grid()->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w->grid()->viewport(), &wheel);
    EXPECT_GT(w->scrollBar()->value(), 0);
    QTest::keyClick(w->grid(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(w->currentRow(), page) << "the end is not known yet";
    // The events above are sent straight to the widgets without running the event loop, so the
    // count's result is still waiting and the window is closed in just that state.
    EXPECT_TRUE(w->countPending());

    QPointer<QWidget> watch(w);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull()) << "the window is still open";
    // Gives a late result of the count the chance to arrive after the window is gone. It must
    // neither show a message nor keep the database marked as in use.
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(databaseUsers(dbPath()).isEmpty());
    EXPECT_TRUE(main->isVisible());
}

// The count, when it comes, fills "Total Records:", lets the scroll bar reach the end,
// takes the progress window away and carries out a Ctrl+End pressed before it; the
// current entry and the rows on screen stay.
TEST_F(DataEntryWindowTest, TheCountWhenItComesReachesTheEndAndKeepsThePlace) {
    insertNumbered(3000);
    // Both rounds are the same but for Ctrl+End: without it the place has to be kept, with it the
    // key has to be carried out late.
    for (const bool endPressed : {false, true}) {
        SCOPED_TRACE(endPressed);
        find<QAction>(QStringLiteral("mnuFDatEnter"))->trigger();
        auto* w = main->findChild<frmDataEntry*>();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->countPending());
        w->setCurrentRow(40);
        // Taken after row 40 was made current, as that may have scrolled the table.
        const int top = w->scrollBar()->value();
        if (endPressed) {
            QTest::keyClick(w->grid(), Qt::Key_End, Qt::ControlModifier);
        }
        EXPECT_TRUE(waitFor([w] { return !w->countPending(); }));
        EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(),
                  QStringLiteral("3000"));
        EXPECT_TRUE(w->findChildren<frmProg*>().isEmpty());
        // The bar now spans all 3000 rows and no longer just the first page.
        EXPECT_EQ(w->scrollBar()->maximum(), 3000 - w->shownRows());
        if (endPressed) {
            EXPECT_EQ(selectedRow(w), 2999);
            EXPECT_EQ(w->scrollBar()->value(), w->scrollBar()->maximum());
        } else {
            EXPECT_EQ(selectedRow(w), 40);
            EXPECT_EQ(w->scrollBar()->value(), top);
        }
        closeWindow(w);
        main->show();
    }
}

// Finding an entry beyond the first rows waits for the count rather than missing it.
TEST_F(DataEntryWindowTest, FindingBeforeTheCountWaitsForIt) {
    insertNumbered(3000);
    find<QAction>(QStringLiteral("mnuFDatEnter"))->trigger();
    auto* w = main->findChild<frmDataEntry*>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->countPending());
    QTest::keyClicks(control<QLineEdit>(w, QStringLiteral("txtFind")), QStringLiteral("scan0250"));
    // No event loop was run by the test, so the search itself must have waited for the count and
    // taken it in.
    EXPECT_FALSE(w->countPending());
    // The first scan value starting with "scan0250" is SCAN02500, in a row beyond the first page
    // read.
    EXPECT_EQ(selectedRow(w), 2500);
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("3000"));
    EXPECT_TRUE(w->findChildren<frmProg*>().isEmpty());
    QCoreApplication::processEvents(); // the count's own call comes to nothing
    EXPECT_EQ(selectedRow(w), 2500);
    EXPECT_TRUE(prompts.shown().empty());
    closeWindow(w);
}

// A table whose first rows read but which cannot be counted (its index is damaged): the
// failure is told and the window closes.
TEST_F(DataEntryWindowTest, ACountThatFailsIsToldAndClosesTheWindow) {
    insertNumbered(3000);
    qint64 offset = 0;
    {
        Database db = Database::open(dbPath());
        Statement st = db.prepare(QStringLiteral(
            "SELECT rootpage FROM sqlite_master WHERE name = 'tblScanReturn_PrimaryKey'"));
        ASSERT_TRUE(st.step());
        const qint64 root = st.column(0).toLongLong();
        Statement size = db.prepare(QStringLiteral("PRAGMA page_size"));
        ASSERT_TRUE(size.step());
        // SQLite numbers its pages from 1, so page n starts at (n - 1) times the page size: root
        // page 5 with pages of 4096 bytes would start at byte 16384.
        offset = (root - 1) * size.column(0).toLongLong();
    }
    {
        // Opened in a block after the one above, so the connection is closed before the file is
        // changed behind SQLite's back.
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(offset));
        // A b-tree page starts with its header. With that overwritten SQLite reports the index as
        // damaged when it comes to read it, while other pages stay as they were.
        file.write(QByteArray(16, '\xff'));
    }
    prompts.expectMessage(QStringLiteral("The translation table could not be read."),
                          PromptAnswer::Ok);
    find<QAction>(QStringLiteral("mnuFDatEnter"))->trigger();
    // A QPointer, since the window deletes itself during the wait below and a raw pointer would be
    // left dangling.
    QPointer<frmDataEntry> w = main->findChild<frmDataEntry*>();
    ASSERT_FALSE(w.isNull());
    // The failure comes with the count through the event loop, after the window has already
    // opened.
    EXPECT_TRUE(waitFor([this] { return prompts.pending() == 0; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull()) << "the window is still open";
    EXPECT_TRUE(databaseUsers(dbPath()).isEmpty());
    EXPECT_TRUE(main->isVisible());
}

// Deleting and editing before the count is there: the rows close up at once, the count
// that follows is of the table as changed.
TEST_F(DataEntryWindowTest, DeletingAndEditingBeforeTheCountAreCountedAfterwards) {
    insertNumbered(3000);
    find<QAction>(QStringLiteral("mnuFDatEnter"))->trigger();
    auto* w = main->findChild<frmDataEntry*>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->countPending());
    // A change waits for the count's read to end, as for any other reader of the file.
    w->setCurrentRow(3);
    prompts.expectMessage(QStringLiteral("delete the entry \"SCAN00003\""), PromptAnswer::Yes);
    QTest::keyClick(w->grid(), Qt::Key_Delete);
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 2999);
    // Row 3 stays current and now holds the next entry, SCAN00004.
    EXPECT_EQ(selectedRow(w), 3);
    EXPECT_EQ(w->grid()->currentIndex().data().toString(), QStringLiteral("SCAN00004"));

    QTest::keyClick(w->grid(), Qt::Key_F2);
    frmEditEntry* dialog = w->editDialog();
    ASSERT_NE(dialog, nullptr);
    control<QLineEdit>(dialog, QStringLiteral("txtReturnValue"))->setText(QStringLiteral("Early"));
    QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
    // The edit goes to the entry that moved into row 3, not to the one that was there before the
    // delete.
    EXPECT_EQ(storedRow(QStringLiteral("SCAN00004"))[0], QVariant(QStringLiteral("Early")));
    EXPECT_EQ(cell(w, 3, 1), QStringLiteral("Early"));

    EXPECT_TRUE(waitFor([w] { return !w->countPending(); }));
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("2999"));
    EXPECT_EQ(w->model()->rowCount(), 2999);
    EXPECT_EQ(selectedRow(w), 3);
    // All entries after the deleted one have moved up by one, so the last, SCAN02999, is in row
    // 2998.
    EXPECT_EQ(cell(w, 2998, 0), QStringLiteral("SCAN02999"));
    EXPECT_TRUE(w->findChildren<frmProg*>().isEmpty());
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, FindEditAndDeleteFarDownALongTable) {
    insertNumbered(3000);
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    w->setLockWaitMs(0);
    QTest::keyClicks(control<QLineEdit>(w, QStringLiteral("txtFind")), QStringLiteral("scan0250"));
    EXPECT_EQ(selectedRow(w), 2500);
    EXPECT_EQ(w->grid()->currentIndex().data().toString(), QStringLiteral("SCAN02500"));

    // Deleting keeps the neighbour that takes its place selected, on screen.
    prompts.expectMessage(QStringLiteral("delete the entry \"SCAN02500\""), PromptAnswer::Yes);
    QTest::keyClick(w->grid(), Qt::Key_Delete);
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 2999);
    EXPECT_EQ(selectedRow(w), 2500);
    EXPECT_EQ(w->grid()->currentIndex().data().toString(), QStringLiteral("SCAN02501"));
    // The table is counted again on another thread.
    EXPECT_TRUE(waitFor([w] { return !w->countPending(); }));
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("2999"));
    // The new count must leave the current entry and its row alone.
    EXPECT_EQ(selectedRow(w), 2500);
    EXPECT_EQ(w->grid()->currentIndex().data().toString(), QStringLiteral("SCAN02501"));

    // A double click far down edits the entry under it.
    const QPoint point = w->rowRect(2502).center();
    QTest::mouseClick(w->grid()->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(w->grid()->viewport(), Qt::LeftButton, {}, point);
    frmEditEntry* dialog = w->editDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(control<QLineEdit>(dialog, QStringLiteral("txtScanValue"))->text(),
              QStringLiteral("SCAN02503"));
    control<QLineEdit>(dialog, QStringLiteral("txtReturnValue"))->setText(QStringLiteral("Far"));
    QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
    EXPECT_EQ(storedRow(QStringLiteral("SCAN02503"))[0], QVariant(QStringLiteral("Far")));
    EXPECT_EQ(selectedRow(w), 2502);
    // Goes from the grid's current row to its return value, so the new text is proved on the
    // screen and not just in the table.
    EXPECT_EQ(w->grid()->model()->index(w->grid()->currentIndex().row(), 1).data().toString(),
              QStringLiteral("Far"));
    closeWindow(w);
}

// Delete All before the count is there: the count of the rows that are gone is not shown.
TEST_F(DataEntryWindowTest, DeleteAllBeforeTheCountLeavesTheTableEmpty) {
    insertNumbered(3000);
    find<QAction>(QStringLiteral("mnuFDatEnter"))->trigger();
    auto* w = main->findChild<frmDataEntry*>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->countPending());
    prompts.expectMessage(frmDataEntry::kDeleteAllQuestion, PromptAnswer::Yes);
    QTest::mouseClick(control<QPushButton>(w, QStringLiteral("cmdDltAll")), Qt::LeftButton);
    // Delete All ends the pending count at once, without the event loop having run.
    EXPECT_FALSE(w->countPending());
    EXPECT_TRUE(w->findChildren<frmProg*>().isEmpty());
    // Fifty rounds with 2 ms of sleep each give a late result at least 100 ms to arrive. If it
    // were still taken in, the total below would read 3000 and not 0.
    for (int i = 0; i < 50; ++i) { // long enough for the count's thread to be done
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 0);
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("0"));
    EXPECT_EQ(w->model()->rowCount(), 1); // the empty row
    EXPECT_EQ(cell(w, 0, 0), QString());
    EXPECT_EQ(headers(w), (QStringList{"Scan", "Return", "", ""}));
    closeWindow(w);
}

// Another program deleted entries before this window deleted one: the count after the
// delete shows the table as it is, and the current entry stays current in its new row.
TEST_F(DataEntryWindowTest, TheCountAfterADeleteTakesInWhatOthersChanged) {
    insertNumbered(3000);
    frmDataEntry* w = openFromMainMenu();
    ASSERT_NE(w, nullptr);
    w->setLockWaitMs(0);
    QTest::keyClicks(control<QLineEdit>(w, QStringLiteral("txtFind")), QStringLiteral("scan0250"));
    ASSERT_EQ(selectedRow(w), 2500);
    // Done behind the window's back: it still counts 3000 rows and has the two deleted entries at
    // its top.
    sql(QStringLiteral("DELETE FROM tblScanReturn WHERE ScanValue IN ('SCAN00000', 'SCAN00001')"));
    prompts.expectMessage(QStringLiteral("delete the entry \"SCAN02500\""), PromptAnswer::Yes);
    QTest::keyClick(w->grid(), Qt::Key_Delete);
    EXPECT_TRUE(waitFor([w] { return !w->countPending(); }));
    // 3000 entries less the two deleted elsewhere and the one deleted here.
    EXPECT_EQ(control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text(), QStringLiteral("2997"));
    EXPECT_EQ(w->model()->rowCount(), 2997);
    // SCAN02501 stood in row 2501. One deletion here and two at the top put it in row 2498, so the
    // window has to follow the entry and not keep the row number.
    EXPECT_EQ(selectedRow(w), 2498);
    EXPECT_EQ(w->grid()->currentIndex().data().toString(), QStringLiteral("SCAN02501"));
    EXPECT_EQ(cell(w, 0, 0), QStringLiteral("SCAN00002"));
    EXPECT_EQ(cell(w, 2996, 0), QStringLiteral("SCAN02999"));
    closeWindow(w);
}

TEST_F(DataEntryWindowTest, AnUnreadableTableOpensNoWindowAndSaysWhy) {
    sql(QStringLiteral("DROP TABLE tblScanReturn"));
    // The expected fragment is the name of the missing table, so the message has to say what could
    // not be read.
    prompts.expectMessage(QStringLiteral("tblScanReturn"), PromptAnswer::Ok);
    find<QAction>(QStringLiteral("mnuFDatEnter"))->trigger();
    EXPECT_EQ(main->findChild<frmDataEntry*>(), nullptr);
    EXPECT_TRUE(main->isVisible());
    // The failed opening must not leave the database marked as in use.
    EXPECT_TRUE(databaseUsers(dbPath()).isEmpty());
}

} // namespace

namespace {

// parseUnit() has to read a decimal point alike in every locale and take the locale's own comma as
// well. The default locale belongs to the whole process, so the test puts it back at the end.
TEST(EditEntryUnitTest, UnitsAreReadWithADecimalPointFirst) {
    struct Case {
        const char* text;
        // Empty where the text must be refused.
        std::optional<double> value;
    };
    // A QLocale made without arguments is a copy of the current default, kept for the last line of
    // the test.
    const QLocale before;
    for (const char* locale : {"en_US", "de_DE"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        // In German the point separates thousands, so "1.234" could be taken for 1234; it must
        // give 1.234 under both locales. Blanks around a number are allowed, while "inf" and
        // "nan", which number parsers often accept, are refused like an empty text.
        const Case cases[] = {
            {"2", 2.0},         {" 0.25 ", 0.25},      {"1.234", 1.234},      {"-3", -3.0},
            {"1e3", 1000.0},    {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
            {"", std::nullopt},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(frmEditEntry::parseUnit(QString::fromLatin1(c.text)), c.value)
                << locale << " " << c.text;
        }
    }
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // With a decimal comma the text is no number in the point notation, so the German reading
    // applies and gives 1.5.
    EXPECT_EQ(frmEditEntry::parseUnit(QStringLiteral("1,5")), 1.5);
    QLocale::setDefault(before);
}

} // namespace

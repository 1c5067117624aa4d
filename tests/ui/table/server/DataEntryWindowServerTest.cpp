// The translation table window with the shared database on a real PostgreSQL server: the
// fill and the count, scrolling to the end, the find box, editing and deleting one entry
// and Delete All, each change in one transaction on the server and the local database left
// alone.
#include "../TableRows.h"
#include "MainWindowFixture.h"
#include "PgServer.h"

#include "core/AppSettings.h"
#include "store/DatabaseUse.h"
#include "store/ServerSchema.h"
#include "store/Settings.h"
#include "ui/table/TableWindows.h"
#include "ui/table/TranslationTableModel.h"
#include "ui/table/frmDataEntry.h"
#include "ui/table/frmEditEntry.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

namespace {

// Drives the translation table window through its menu action, buttons, keys and scroll bar, then
// checks the result over separate connections to the server. SetUp gives the test its own server
// database, empties the two tables and points the settings at it; only then may openWindow run,
// because the window takes its database from those settings. The helpers fill and on change the
// shared table, while scanValues, storedRow and countIn read it back independently of the window.
// Messages are queued in prompts before the action that raises them. The tests that change or
// search the table end with tableFree, then closeWindow.
class DataEntryWindowServerTest : public MainWindowFixture {
protected:
    // The order matters: the base fixture makes the main window and local database first, the
    // table window is registered before the feature items are refreshed, and the server is set up
    // last. A fatal failure in here makes googletest skip the test body, so the tests can use
    // server and uri without checking them again.
    void SetUp() override {
        MainWindowFixture::SetUp();
        registerTranslationTableWindow();
        main->refreshFeatureItems();
        main->Form_Load();
        server = PgServer::shared();
        ASSERT_NE(server, nullptr);
        QString error;
        // The database is named after the running test, for example
        // w_editingstoresoneentryontheserverinonechange, so tests sharing the server do not meet
        // in one table. PostgreSQL cuts names at 63 bytes; the longest here has 57, which leaves
        // little room for a longer test name.
        uri = server->createDatabase(
            QStringLiteral("w_") +
                QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                    .toLower(),
            &error);
        ASSERT_FALSE(uri.isEmpty()) << error.toStdString();
        initSharedServer(localDatabasePath(), uri);
        // These deletes come after initSharedServer, since the tables must exist by then. The
        // tests compare exact counts and row positions, so both tables have to start empty.
        on(QStringLiteral("DELETE FROM \"tblScanReturn\""));
        on(QStringLiteral("DELETE FROM \"tblManual\""));
        // Both settings are needed before a window opens; openWindow checks that the window really
        // took uri and not the local file.
        appSettings().IsDBShared = true;
        appSettings().SharedDataBase = uri;
        main->show();
    }

    // Runs the server's SQL on the shared database.
    void on(const QString& serverSql) {
        // The first text of EngineSql is left empty because this statement is run on the server
        // alone; countIn fills in both texts as it also reads the local database.
        Database db = Database::open(uri);
        db.execute(EngineSql{{}, serverSql});
    }
    // Rows "SCAN00000".. with return values "Item <i>", every third without unit or
    // description, then every `gap`-th deleted again (none when 0).
    void fill(int n, int gap = 0) {
        // Inserts and gap deletes are committed together, so another connection sees the finished
        // table or none of it. Without the commit at the end the rows would be lost.
        Database db = Database::open(uri);
        Database::Transaction tx(db);
        Statement ins = db.prepare(EngineSql{
            {},
            QStringLiteral("INSERT INTO \"tblScanReturn\" (\"ScanValue\", \"ReturnValue\", "
                           "\"Descrip\", \"Unit\") VALUES ($1, $2, $3, $4)")});
        for (int i = 0; i < n; ++i) {
            ins.reset();
            // Padded to five digits, so 7 becomes SCAN00007 and text order agrees with the order
            // of insertion.
            ins.bind(1, QStringLiteral("SCAN%1").arg(i, 5, 10, QChar(u'0')));
            ins.bind(2, QStringLiteral("Item %1").arg(i));
            // Rows 1, 4, 7 and so on get null in both columns. Row 3 gets "Desc 3" and the unit
            // 1.0 + 3 = 4.0, values the editing test relies on.
            ins.bind(3, i % 3 == 1 ? QVariant() : QVariant(QStringLiteral("Desc %1").arg(i)));
            ins.bind(4, i % 3 == 1 ? QVariant() : QVariant(1.0 + i));
            ins.step();
        }
        if (gap > 0) {
            // The rows to drop are picked by row id, not by i, so which scan values survive
            // depends on the ids the server gave out. Tests that use a gap therefore take their
            // expected rows from scanValues.
            db.execute(EngineSql{
                {}, QStringLiteral("DELETE FROM \"tblScanReturn\" WHERE rowid % %1 = 0").arg(gap)});
        }
        tx.commit();
    }
    // An empty path means the shared database. The server text quotes the table name because
    // PostgreSQL folds unquoted names to lower case and would look for tblscanreturn.
    long long countIn(const QString& table, const QString& at = {}) {
        Database db = Database::open(at.isEmpty() ? uri : at);
        Statement st =
            db.prepare(EngineSql{QStringLiteral("SELECT count(*) FROM ") + table,
                                 QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)});
        st.step();
        return st.column(0).toLongLong();
    }
    // Gives return value, description and unit in that order, whereas the grid has the unit in
    // column 2 and the description in column 3. A scan value that is not found gives an empty
    // list, which differs from a row of nulls.
    QVariantList storedRow(const QString& scanValue) {
        Database db = Database::open(uri);
        Statement st = db.prepare(
            EngineSql{{},
                      QStringLiteral("SELECT \"ReturnValue\", \"Descrip\", \"Unit\" FROM "
                                     "\"tblScanReturn\" WHERE \"ScanValue\" = $1")});
        st.bind(1, scanValue);
        if (!st.step()) {
            return {};
        }
        return {st.column(0), st.column(1), st.column(2)};
    }
    // The scan values in table order, as a full read gives them.
    QStringList scanValues() {
        QStringList out;
        Database db = Database::open(uri);
        // Row id order is the order of the grid, so an index in this list can be compared directly
        // with a grid row. A null scan value comes out as an empty string.
        Statement st = db.prepare(EngineSql{
            {}, QStringLiteral("SELECT \"ScanValue\" FROM \"tblScanReturn\" ORDER BY rowid")});
        while (st.step()) {
            out << st.column(0).toString();
        }
        return out;
    }
    bool tableFree() { return tablerows::serverTableFree(uri); }

    // Returns once the background count is done, so callers can check the shown count and scroll
    // at once. It can return null after a recorded failure, which is why the tests assert on the
    // result.
    frmDataEntry* openWindow() {
        find<QAction>(QStringLiteral("mnuFDatEnter"))->trigger();
        auto* w = main->findChild<frmDataEntry*>();
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_TRUE(waitFor([w] { return !w->countPending(); }, 20000));
            EXPECT_EQ(w->databasePath(), uri);
        }
        return w;
    }
    template <typename T>
    static T* control(QWidget* w, const QString& name) {
        // A missing control is reported with EXPECT, as the ASSERT macros return without a value
        // and do not compile in a function that returns one.
        T* c = w->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << "no control " << name.toStdString();
        return c;
    }
    static QString cell(frmDataEntry* w, long long row, int column) {
        return w->model()->index(static_cast<int>(row), column).data().toString();
    }
    static QString shownCount(frmDataEntry* w) {
        return control<QLineEdit>(w, QStringLiteral("txtNumRec"))->text();
    }
    void closeWindow(frmDataEntry* w) {
        // QPointer turns null when the window is destroyed. A window given to deleteLater is
        // destroyed only when its deferred delete event is handled, so that event is sent
        // explicitly before the check.
        QPointer<QWidget> watch(w);
        QTest::mouseClick(control<QPushButton>(w, QStringLiteral("cmdExit")), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull()) << "the window is still open";
    }

    PgServer* server = nullptr;
    QString uri;
};

TEST_F(DataEntryWindowServerTest, FillsCountsAndScrollsToTheEndHoldingNothingBetweenReads) {
    struct Case {
        int rows;
        int gap;
    };
    // An empty table, a single row, and 700 rows with about one in nine missing, so that row
    // numbers and row ids drift apart. The same database serves all three, hence the delete at the
    // start of each pass.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{700, 9}}) {
        SCOPED_TRACE(c.rows);
        on(QStringLiteral("DELETE FROM \"tblScanReturn\""));
        fill(c.rows, c.gap);
        // Read after the gap deletes, so n is the number of rows left and not c.rows.
        const QStringList want = scanValues();
        const auto n = static_cast<long long>(want.size());
        frmDataEntry* w = openWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(shownCount(w), QString::number(n));
        // The whole list is compared, so an open window must be registered exactly once and
        // nothing else may be using the database.
        EXPECT_EQ(databaseUsers(uri), QStringList{"the Translation Table window"});
        if (n == 0) {
            // An empty table still shows one blank row in the grid, although the count box says 0.
            EXPECT_EQ(w->model()->rowCount(), 1);
            EXPECT_EQ(cell(w, 0, 0), QString());
        } else {
            EXPECT_EQ(cell(w, 0, 0), want.front());
            // Row 1 has neither unit nor description: "0" and a blank.
            if (n > 1) {
                // Looks at rows 1 and 2 by position, which counts on the first three filled rows
                // surviving the gap delete.
                EXPECT_EQ(cell(w, 1, 2), QStringLiteral("0"));
                EXPECT_EQ(cell(w, 1, 3), QString());
                EXPECT_EQ(cell(w, 2, 3), QStringLiteral("Desc 2"));
            }
            // Down to the end with the scroll bar, and the last row where a full read puts it.
            QScrollBar* bar = w->scrollBar();
            bar->setValue(bar->maximum());
            // Lets pending events run, so the view has reacted to the scroll bar before the row's
            // rectangle is asked for.
            QTest::qWait(0);
            EXPECT_FALSE(w->rowRect(n - 1).isEmpty()) << "the last row is on screen";
            EXPECT_EQ(cell(w, n - 1, 0), want.back());
            EXPECT_EQ(cell(w, n / 2, 0), want[n / 2]);
        }
        // Another PC could take the table for itself right now.
        EXPECT_TRUE(tableFree());
        closeWindow(w);
        main->show();
    }
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn"), localDatabasePath()), 0)
        << "the local table stays empty";
}

TEST_F(DataEntryWindowServerTest, TheFindBoxIgnoresLetterCaseOnTheServer) {
    fill(500, 7);
    // Added after the gap delete, so it cannot be removed by it and stands last in row id order.
    // Its return value is the one the later searches look for.
    on(QStringLiteral("INSERT INTO \"tblScanReturn\" (\"ScanValue\", \"ReturnValue\") VALUES "
                      "('zz-Last', 'Widget Special')"));
    const QStringList want = scanValues();
    frmDataEntry* w = openWindow();
    ASSERT_NE(w, nullptr);
    auto* box = control<QLineEdit>(w, QStringLiteral("txtFind"));
    // Typing alone moves the current row. "scan0031" lands on SCAN00310, the first value with that
    // start, and one more key makes it "scan00315", which moves on to SCAN00315.
    QTest::keyClicks(box, QStringLiteral("scan0031"));
    ASSERT_GT(want.indexOf(QStringLiteral("SCAN00310")), 0);
    EXPECT_EQ(w->currentRow(), want.indexOf(QStringLiteral("SCAN00310")));
    QTest::keyClicks(box, QStringLiteral("5"));
    EXPECT_EQ(cell(w, w->currentRow(), 0), QStringLiteral("SCAN00315"));
    box->clear();
    // No scan value starts with this text, so the row can only be found through the return value
    // "Widget Special".
    QTest::keyClicks(box, QStringLiteral("WIDGET s"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(w->currentRow(), want.size() - 1);
    EXPECT_EQ(cell(w, w->currentRow(), 0), QStringLiteral("zz-Last"));
    box->setText(QStringLiteral("no such thing"));
    // A text found nowhere brings a message and leaves the current row where the previous search
    // put it. The answer has to be queued before the click that raises the message.
    prompts.expectMessage(QStringLiteral("starts with \"no such thing\""), PromptAnswer::Ok);
    QTest::mouseClick(control<QPushButton>(w, QStringLiteral("cmdFind")), Qt::LeftButton);
    EXPECT_EQ(w->currentRow(), want.size() - 1);
    EXPECT_TRUE(tableFree());
    closeWindow(w);
}

TEST_F(DataEntryWindowServerTest, EditingStoresOneEntryOnTheServerInOneChange) {
    fill(5);
    frmDataEntry* w = openWindow();
    ASSERT_NE(w, nullptr);
    // With no lock wait, the locked row below is reported at once instead of holding up the test.
    w->setLockWaitMs(0);
    w->editEntry(3);
    frmEditEntry* dialog = w->editDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(control<QLineEdit>(dialog, QStringLiteral("txtReturnValue"))->maxLength(), 255);
    control<QLineEdit>(dialog, QStringLiteral("txtReturnValue"))->setText(QStringLiteral("New"));
    control<QLineEdit>(dialog, QStringLiteral("txtDescrip"))->clear();
    control<QLineEdit>(dialog, QStringLiteral("txtUnit"))->setText(QStringLiteral("0.25"));

    // Another PC holds the row: nothing changes and the dialog keeps the values.
    {
        // The second connection stands in for the other PC. Its row lock lasts as long as the
        // transaction, so the block keeps tx alive through the click on OK and lets go at the
        // closing brace.
        Database other = Database::open(uri);
        Database::Transaction tx(other);
        Statement hold = other.prepare(
            EngineSql{{},
                      QStringLiteral("SELECT rowid FROM \"tblScanReturn\" WHERE \"ScanValue\" = "
                                     "'SCAN00003' FOR UPDATE")});
        // The row is locked when the statement runs, not when it is prepared, so this step must
        // come before the click.
        ASSERT_TRUE(hold.step());
        prompts.expectMessage(QStringLiteral("The entry \"SCAN00003\" was not changed."),
                              PromptAnswer::Ok);
        QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
        ASSERT_FALSE(prompts.shown().empty());
        EXPECT_TRUE(prompts.shown().back().text.contains(QStringLiteral("it is in use")));
    }
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(storedRow(QStringLiteral("SCAN00003")),
              (QVariantList{QStringLiteral("Item 3"), QStringLiteral("Desc 3"), 4.0}));

    // The same dialog is confirmed again without retyping, which shows that the refused attempt
    // kept its values. This time the dialog must close and be destroyed.
    QPointer<frmEditEntry> watch(dialog);
    QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    // Looked up in lower case on purpose, as the server compares scan values without regard to
    // case. The cleared description is stored as null, not as an empty text, and "0.25" as a
    // number.
    EXPECT_EQ(storedRow(QStringLiteral("scan00003")),
              (QVariantList{QStringLiteral("New"), QVariant(), 0.25}));
    EXPECT_EQ(storedRow(QStringLiteral("SCAN00002")),
              (QVariantList{QStringLiteral("Item 2"), QStringLiteral("Desc 2"), 3.0}));
    EXPECT_EQ(cell(w, 3, 1), QStringLiteral("New"));
    EXPECT_EQ(w->currentRow(), 3);

    // An entry another PC deleted meanwhile: the user is told, nothing is stored.
    w->editEntry(4);
    dialog = w->editDialog();
    ASSERT_NE(dialog, nullptr);
    // Deleted after the dialog has loaded the entry, so the loss can be noticed only when OK tries
    // to store it.
    on(QStringLiteral("DELETE FROM \"tblScanReturn\" WHERE \"ScanValue\" = 'SCAN00004'"));
    control<QLineEdit>(dialog, QStringLiteral("txtReturnValue"))->setText(QStringLiteral("Late"));
    prompts.expectMessage(QStringLiteral("The entry \"SCAN00004\" is no longer in the table"),
                          PromptAnswer::Ok);
    QTest::mouseClick(control<QPushButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
    // Five rows less the deleted one: a late OK must not insert the entry again. The count shown
    // in the window follows to 4 as well.
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 4);
    EXPECT_EQ(shownCount(w), QStringLiteral("4"));
    EXPECT_TRUE(tableFree());
    closeWindow(w);
}

TEST_F(DataEntryWindowServerTest, TheDeleteKeyRemovesOneEntryEvenOneWithoutAScanValue) {
    fill(4);
    on(QStringLiteral("INSERT INTO \"tblScanReturn\" (\"ScanValue\", \"ReturnValue\") VALUES "
                      "(NULL, 'orphan')"));
    frmDataEntry* w = openWindow();
    ASSERT_NE(w, nullptr);
    w->setLockWaitMs(0);
    struct Case {
        long long row;
        const char* shown;
    };
    // The entry without a scan value first: it is matched as null, not skipped.
    for (const Case c : {Case{4, "(none)"}, Case{1, "SCAN00001"}}) {
        // Row 4 is deleted before row 1, so removing it does not shift the position the second
        // case uses.
        w->setCurrentRow(c.row);
        // Answered No first. The second prompt must name the same entry, which shows that the
        // refusal neither deleted it nor moved the current row.
        prompts.expectMessage(QStringLiteral("delete the entry \"%1\"").arg(c.shown),
                              PromptAnswer::No);
        QTest::keyClick(w->grid(), Qt::Key_Delete);
        const long long before = countIn(QStringLiteral("tblScanReturn"));
        prompts.expectMessage(QStringLiteral("delete the entry \"%1\"").arg(c.shown),
                              PromptAnswer::Yes);
        QTest::keyClick(w->grid(), Qt::Key_Delete);
        EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), before - 1) << c.shown;
        EXPECT_EQ(shownCount(w), QString::number(before - 1));
    }
    EXPECT_EQ(scanValues(), (QStringList{"SCAN00000", "SCAN00002", "SCAN00003"}));
    // The current row stays at position 1 after SCAN00001 is gone, and SCAN00002 has moved up into
    // it.
    EXPECT_EQ(cell(w, w->currentRow(), 0), QStringLiteral("SCAN00002"));
    EXPECT_TRUE(tableFree());
    closeWindow(w);
}

TEST_F(DataEntryWindowServerTest, DeleteAllEmptiesTheServerTableAndNothingElse) {
    fill(40);
    on(QStringLiteral("INSERT INTO \"tblManual\" (\"ScanValue\", \"ReturnValue\") VALUES "
                      "('M1', 'One'), ('M2', 'Two')"));
    // This row is put in the local table so that a Delete All sent to the wrong database would
    // show as a count of 0 there.
    sql(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue) VALUES ('L', 'Local')"));
    frmDataEntry* w = openWindow();
    ASSERT_NE(w, nullptr);
    prompts.expectMessage(frmDataEntry::kDeleteAllQuestion, PromptAnswer::No);
    QTest::mouseClick(control<QPushButton>(w, QStringLiteral("cmdDltAll")), Qt::LeftButton);
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 40);

    prompts.expectMessage(frmDataEntry::kDeleteAllQuestion, PromptAnswer::Yes);
    QTest::mouseClick(control<QPushButton>(w, QStringLiteral("cmdDltAll")), Qt::LeftButton);
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn")), 0);
    EXPECT_EQ(countIn(QStringLiteral("tblManual")), 2);
    EXPECT_EQ(countIn(QStringLiteral("tblScanReturn"), dbPath()), 1);
    EXPECT_EQ(shownCount(w), QStringLiteral("0"));
    // The emptied grid must keep its column headings.
    EXPECT_EQ(w->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Scan"));
    EXPECT_TRUE(tableFree());
    closeWindow(w);
}

TEST_F(DataEntryWindowServerTest, AServerThatGoesAwayWhileOpenIsReportedOnce) {
    fill(2000);
    frmDataEntry* w = openWindow();
    ASSERT_NE(w, nullptr);
    QString error;
    // Sent through the postgres database because PostgreSQL cannot drop the database a session is
    // connected to. FORCE ends the window's kept connection too, and section takes the name after
    // the last slash of uri.
    ASSERT_TRUE(server->exec(
        QStringLiteral("postgres"),
        QStringLiteral("DROP DATABASE \"%1\" WITH (FORCE)").arg(uri.section(u'/', -1)), &error))
        << error.toStdString();
    prompts.expectMessage(QStringLiteral("The translation table could not be read."),
                          PromptAnswer::Ok);
    w->scrollBar()->setValue(w->scrollBar()->maximum());
    // Ten failing rows are read, but a single message is queued. The cells stay blank instead of
    // raising a message each.
    for (int i = 1990; i < 2000; ++i) {
        EXPECT_EQ(cell(w, i, 0), QString());
    }
    // Waits until the expected message has been shown, then handles remaining events so that a
    // second one would have its chance to appear.
    EXPECT_TRUE(waitFor([this] { return prompts.pending() == 0; }));
    QCoreApplication::processEvents();
    ASSERT_FALSE(prompts.shown().empty());
    // Connection errors can quote connection details, so the text shown to the user is checked for
    // the password.
    EXPECT_FALSE(prompts.shown().back().text.contains(server->password()));
    closeWindow(w);
}

} // namespace

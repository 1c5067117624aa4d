// Mapping a scan that was not in the translation table: from the recent scans window while
// scanning runs on a real pseudo-terminal, into the database in use; the imports' checks
// (values longer than their fields, an entry that exists by now); and a locked or missing
// database leaving the dialog open with what was typed.
#include "MainWindowFixture.h"

#include "ui/history/RecentScansModel.h"
#include "ui/history/RecentScansWindows.h"
#include "ui/history/frmMapScan.h"
#include "ui/history/frmRecentScans.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

#include <sqlite3.h>

namespace {

// Another program holding a write lock on the database until it goes.
class ForeignLock {
public:
    // The flags leave out SQLITE_OPEN_CREATE, so a wrong path makes no new file. The results of
    // opening aren't checked here: a failure shows up as held() being false.
    explicit ForeignLock(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        // BEGIN EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first
        // statement that touches the file. Tests must check held() first, or a lock that was never
        // taken would look like a dialog that ignores locks.
        m_held = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~ForeignLock() {
        // Nothing was written, so the COMMIT only gives the lock up. If BEGIN had failed, it
        // returns an error that is ignored.
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
    }
    // A copy would close the same connection a second time.
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    bool held() const { return m_held; }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

// One entry of tblScanReturn. The members stand in the order of the columns that rows() selects,
// which lets tests write expected entries as plain brace lists.
struct Row {
    QString scan;
    QString value;
    QString description;
    double unit = 0;
    // Compares the unit exactly, without a tolerance. The units used in these tests (1, 2.5, 3, 4,
    // 12) all have exact binary values.
    friend bool operator==(const Row&, const Row&) = default;
};

class MapScanTest : public MainWindowFixture {
public:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // Needs the fixture's SetUp first, since scan and main come from there.
        windows = new RecentScansWindows(scan->history(), *main);
        // The one entry each test starts with: row counts below start from 1, and a scan of 'abc'
        // collides with it.
        sql(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                           "VALUES ('ABC', 'WIDGET', 'old', 12)"));
        // Dialogs made directly, without the recent scans window, find their database through this
        // setting.
        appSettings().LocalDatabasePath = dbPath();
    }

    // Reads the table from the given file, not through the dialog, so a test can look at the local
    // and the shared database separately. The sort by scan value puts 'ABC' first, so back() is
    // the entry a test has added.
    std::vector<Row> rows(const QString& file) {
        std::vector<Row> out;
        Database db = Database::open(file);
        Recordset rs = db.openRecordset(
            QStringLiteral("SELECT ScanValue, ReturnValue, Descrip, Unit FROM tblScanReturn "
                           "ORDER BY ScanValue"),
            RecordsetType::Snapshot);
        while (!rs.atEOF()) {
            out.push_back(Row{rs.value(0).toString(), rs.value(1).toString(),
                              rs.value(2).toString(), rs.value(3).toDouble()});
            rs.MoveNext();
        }
        return out;
    }
    std::vector<Row> rows() { return rows(dbPath()); }

    // Looks a control up by object name. A missing one is reported by name, but the null pointer
    // is still returned, because ASSERT cannot be used in a function that returns a value.
    template <typename T>
    static T* control(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << "no control " << name;
        return c;
    }
    // Types into the three editable fields as a user would, so the keys pass through the fields'
    // own input handling, which setText would partly bypass.
    static void fill(frmMapScan* d, const QString& value, const QString& description,
                     const QString& unit = QStringLiteral("1")) {
        for (const auto& [name, text] :
             {std::pair{"txtReturnValue", value}, std::pair{"txtDescrip", description},
              std::pair{"txtUnit", unit}}) {
            auto* edit = control<QLineEdit>(d, name);
            // The field has to be emptied by itself: the unit starts as "1", so typing "2.5" after
            // it would give "12.5". Typing over the selection alone isn't enough either, as an
            // empty text sends no keys and would leave the old value.
            edit->selectAll();
            edit->del();
            QTest::keyClicks(edit, text);
        }
    }
    // Goes through the button and so gives no result; tests that need to know whether the entry
    // was saved call cmdOK_Click() instead.
    static void clickOK(frmMapScan* d) {
        QTest::mouseClick(control<QPushButton>(d, "cmdOK"), Qt::LeftButton);
    }

    RecentScansWindows* windows = nullptr;
};

TEST_F(MapScanTest, TheDialogShowsTheScanAndNamesEveryField) {
    // The control character is added as a QChar because a hex escape takes in every hex digit
    // after it: "\x1D1" would be one character, 0x1D1. The field shows it as <1D>.
    frmMapScan d(QStringLiteral("X") + QChar(0x1D) + QStringLiteral("1"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Map Scan"));
    EXPECT_EQ(control<QLineEdit>(&d, "txtScanValue")->text(), QStringLiteral("X<1D>1"));
    EXPECT_TRUE(control<QLineEdit>(&d, "txtScanValue")->isReadOnly());
    EXPECT_EQ(control<QLineEdit>(&d, "txtUnit")->text(), QStringLiteral("1"));
    const std::pair<const char*, const char*> buddies[] = {{"lblScanValue", "txtScanValue"},
                                                           {"lblReturnValue", "txtReturnValue"},
                                                           {"lblDescrip", "txtDescrip"},
                                                           {"lblUnit", "txtUnit"}};
    // Screen readers get the label's text, colon included, as the field's name.
    for (const auto& [label, field] : buddies) {
        auto* l = control<QLabel>(&d, label);
        EXPECT_EQ(l->buddy(), control<QLineEdit>(&d, field)) << label;
        EXPECT_EQ(l->buddy()->accessibleName(), l->text()) << field;
    }
    EXPECT_EQ(control<QLabel>(&d, "lblReturnValue")->text(), QStringLiteral("Return Value:"));
    EXPECT_EQ(control<QLabel>(&d, "lblDescrip")->text(), QStringLiteral("Description:"));
    EXPECT_EQ(control<QLabel>(&d, "lblUnit")->text(), QStringLiteral("Unit of Measure:"));
    EXPECT_EQ(control<QPushButton>(&d, "cmdOK")->accessibleName(), QStringLiteral("OK"));
    EXPECT_EQ(control<QPushButton>(&d, "cmdCancel")->accessibleName(), QStringLiteral("Cancel"));
}

TEST_F(MapScanTest, AMappedScanIsTranslatedFromTheNextScanOnWhileScanningGoesOn) {
    useScannerPort();
    main->Form_Load();
    // With this pattern a scan types its return value, a Tab and its unit; the last assertion on
    // the keys shows the rest of the pattern passed through unchanged.
    appSettings().ActivePattern = QStringLiteral("{RetVal}{TAB}{UoM}~");
    scan->ScanTog(true);
    ASSERT_TRUE(scan->isScanning());
    frmRecentScans* w = windows->show();

    ASSERT_TRUE(pty->write("NEW-1\r\n"));
    ASSERT_TRUE(waitFor([&] { return keys.sent().size() == 1; }));
    // A scan without an entry is typed as it came, with a unit of 1. The line end closes the scan
    // and isn't part of it.
    EXPECT_EQ(keys.sent().last(), QStringLiteral("NEW-1{TAB}1~"));
    w->grid()->selectionModel()->select(w->grid()->model()->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(control<QPushButton>(w, "cmdMap"), Qt::LeftButton);
    frmMapScan* d = w->mapDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(control<QLineEdit>(d, "txtScanValue")->text(), QStringLiteral("NEW-1"));
    fill(d, QStringLiteral("ITEM (1)"), QStringLiteral("A new item"), QStringLiteral("2.5"));
    clickOK(d);
    // Deferred deletions wait for the event loop, so they are carried out here before the pointer
    // is looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w->mapDialog(), nullptr) << "the dialog closes once the entry is written";
    EXPECT_TRUE(prompts.shown().empty()) << prompts.messages().join(u'|').toStdString();
    EXPECT_TRUE(scan->isScanning());

    // The lookup held open by scanning sees the entry at once; letter case does not matter.
    ASSERT_TRUE(pty->write("new-1\r\n"));
    ASSERT_TRUE(waitFor([&] { return keys.sent().size() == 2; }));
    // The table holds "ITEM (1)". Parentheses group keys in a key string, so each is wrapped in
    // braces to be typed as itself.
    EXPECT_EQ(keys.sent().last(), QStringLiteral("ITEM {(}1{)}{TAB}2.5~"));
    // Entry 0 is the newest scan.
    EXPECT_EQ(scan->history().at(0).outcome, ScanHistoryOutcome::Translated);
    const std::vector<Row> expected = {{"ABC", "WIDGET", "old", 12},
                                       {"NEW-1", "ITEM (1)", "A new item", 2.5}};
    EXPECT_EQ(rows(), expected);
}

TEST_F(MapScanTest, TheEntryGoesToTheSharedDatabaseWhenSharingIsOn) {
    const QString shared = folder.filePath(QStringLiteral("shared.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), shared));
    // QFile::copy carries the permissions over, so a copy of a read-only file couldn't be written.
    QFile::setPermissions(shared, QFile::permissions(shared) | QFileDevice::WriteOwner);
    appSettings().IsDBShared = true;
    appSettings().SharedDataBase = shared;
    frmMapScan d(QStringLiteral("S-1"));
    fill(&d, QStringLiteral("SHARED"), QString());
    EXPECT_TRUE(d.cmdOK_Click());
    // The copy brought the 'ABC' entry along, so one added entry makes two.
    EXPECT_EQ(rows(shared).size(), 2u);
    EXPECT_EQ(rows(shared).back(), (Row{"S-1", "SHARED", " ", 1}))
        << "an empty description is stored as the imports store it";
    EXPECT_EQ(rows().size(), 1u) << "the local table is untouched";
}

TEST_F(MapScanTest, ValuesTheFieldsCannotHoldAreRefusedAndTheDialogStays) {
    struct Case {
        const char* name;
        QString scan;
        QString value;
        QString description;
        QString unit;
        QString messagePart;
    };
    // The first three cases are one character over the limit: 101 against 100, 161 against 160,
    // 255 against 254. A return value of two spaces counts as none.
    const Case cases[] = {
        {"scan value", QString(101, u'S'), "V", "", "1", "scan value is longer than the 100"},
        {"return value", "S", QString(161, u'V'), "", "1", "return value is longer than the 160"},
        {"description", "S", "V", QString(255, u'D'), "1", "description is longer than the 254"},
        {"no return value", "S", "  ", "", "1", "Enter the return value"},
        {"unit not a number", "S", "V", "", "two", "unit of measure must be a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmMapScan d(c.scan);
        d.show();
        fill(&d, c.value, c.description, c.unit);
        // Scripted before OK is pressed, because the answer is needed while cmdOK_Click() is still
        // running.
        prompts.expectMessage(c.messagePart, PromptAnswer::Ok);
        EXPECT_FALSE(d.cmdOK_Click());
        EXPECT_TRUE(d.isVisible());
        // The refused text stays exactly as typed, neither cut to the limit nor trimmed.
        EXPECT_EQ(control<QLineEdit>(&d, "txtReturnValue")->text(), c.value);
        EXPECT_EQ(rows().size(), 1u);
    }
    // The longest values that fit are taken.
    frmMapScan d(QString(100, u'S'));
    // Exactly 100, 160 and 254 characters: the limits themselves are allowed.
    fill(&d, QString(160, u'V'), QString(254, u'D'));
    EXPECT_TRUE(d.cmdOK_Click());
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(MapScanTest, AnEntryThatExistsByNowIsReplacedOnlyAfterAsking) {
    // Differs from the stored 'ABC' only in letter case, which is enough to count as the same
    // entry.
    frmMapScan d(QStringLiteral("abc"));
    d.show();
    fill(&d, QStringLiteral("GADGET"), QStringLiteral("new"), QStringLiteral("3"));
    prompts.expectMessage(QStringLiteral("in the translation table already (return value WIDGET)"),
                          PromptAnswer::No);
    EXPECT_FALSE(d.cmdOK_Click());
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(rows(), (std::vector<Row>{{"ABC", "WIDGET", "old", 12}}));

    // The dialog is still open after No, so a second OK asks again. Yes changes the existing row
    // and adds none: the table still has one entry.
    prompts.expectMessage(QStringLiteral("Replace its entry?"), PromptAnswer::Yes);
    EXPECT_TRUE(d.cmdOK_Click());
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(rows(), (std::vector<Row>{{"ABC", "GADGET", "new", 3}}))
        << "the stored scan value keeps its spelling";
}

TEST_F(MapScanTest, ALockedOrMissingDatabaseKeepsTheDialogOpenWithWhatWasTyped) {
    frmMapScan d(QStringLiteral("L-1"));
    d.show();
    fill(&d, QStringLiteral("LOCKED"), QStringLiteral("typed"), QStringLiteral("4"));
    {
        // Lives in its own block so that the lock is gone before rows() reads the same file below.
        ForeignLock lock(dbPath());
        ASSERT_TRUE(lock.held());
        prompts.expectMessage(QStringLiteral("The entry was not saved"), PromptAnswer::Ok);
        EXPECT_FALSE(d.cmdOK_Click());
    }
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(control<QLineEdit>(&d, "txtReturnValue")->text(), QStringLiteral("LOCKED"));
    EXPECT_EQ(control<QLineEdit>(&d, "txtDescrip")->text(), QStringLiteral("typed"));
    EXPECT_EQ(control<QLineEdit>(&d, "txtUnit")->text(), QStringLiteral("4"));
    EXPECT_EQ(rows().size(), 1u);

    // Renaming takes the database away without losing its contents, so it can be put back for the
    // last step.
    const QString moved = folder.filePath(QStringLiteral("moved.mdb"));
    ASSERT_TRUE(QFile::rename(dbPath(), moved));
    prompts.expectMessage(QStringLiteral("The entry was not saved"), PromptAnswer::Ok);
    EXPECT_FALSE(d.cmdOK_Click());
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(QFile::exists(dbPath())) << "a missing database is not made anew";
    ASSERT_TRUE(QFile::rename(moved, dbPath()));

    // Once the database is back, the same OK writes what was kept.
    EXPECT_TRUE(d.cmdOK_Click());
    EXPECT_EQ(rows().back(), (Row{"L-1", "LOCKED", "typed", 4}));
}

} // namespace

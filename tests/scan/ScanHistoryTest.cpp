// The history of recent scans: its bound, its order, the printable forms of what scanners
// send, and every outcome recorded by real scans on a pseudo-terminal (COM7) against a
// copy of the delivered dbscan.mdb.
#include "scan/ScanHistory.h"

#include "EventWait.h"
#include "PtyPair.h"
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"
#include "core/AppSettings.h"
#include "scan/RecordingKeystrokeOutput.h"
#include "scan/ScanController.h"
#include "store/Database.h"
#include "store/SettingsStore.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace {

// Drives the history first as a bare ring of records and then through a real controller. The unit
// tests append records directly and check order, serial numbers, the cap on stored text and the
// printable forms. The fixture tests send bytes into a pseudo-terminal, let the controller frame
// them and look them up, then compare the resulting records with the keystrokes captured by the
// recording output. In those tests the port mapping, settings and table row must be in place
// before scanning is switched on, and each scan is waited for before the next is sent, so the
// record order is predictable.
TEST(ScanHistoryTest, KeepsTheLastScansNewestFirst) {
    ScanHistory h;
    EXPECT_EQ(h.capacity(), 500);
    int appended = 0;
    int dropped = 0;
    QObject::connect(&h, &ScanHistory::appended, [&](bool d) {
        // The flag tells whether this append pushed out the oldest record. The first 500 appends
        // push out nothing, so 1234 appends give 734 drops.
        ++appended;
        dropped += d ? 1 : 0;
    });
    for (int i = 0; i < 1234; ++i) {
        h.appendTyped(QString::number(i), QStringLiteral("T%1").arg(i), 1.0,
                      ScanHistoryOutcome::Translated);
    }
    EXPECT_EQ(appended, 1234);
    EXPECT_EQ(dropped, 1234 - 500);
    ASSERT_EQ(h.size(), 500);
    // Index 0 is the newest record and serials start at 1, so index i holds scan 1233 - i with
    // serial 1234 - i. The oldest one kept, at index 499, is scan 734 with serial 735.
    for (int i = 0; i < h.size(); ++i) {
        ASSERT_EQ(h.at(i).scan, QString::number(1233 - i)) << i;
        ASSERT_EQ(h.at(i).serial, static_cast<std::uint64_t>(1234 - i)) << i;
    }
    EXPECT_EQ(h.at(0).typed, QStringLiteral("T1233"));
    // Appends can fall within the same millisecond, so the times may be equal but must not run
    // backwards.
    EXPECT_LE(h.at(499).msecsSinceEpoch, h.at(0).msecsSinceEpoch);
    // A lookup by serial yields the stored record itself, not a copy, hence the comparison of
    // addresses. Serial 734 has left the ring and 1235 has not been given out yet; both give null.
    EXPECT_EQ(h.find(1234), &h.at(0));
    EXPECT_EQ(h.find(735), &h.at(499));
    EXPECT_EQ(h.find(734), nullptr) << "dropped from the ring";
    EXPECT_EQ(h.find(1235), nullptr);

    // Shrinking keeps the newest; growing again keeps the order.
    h.setCapacity(3);
    ASSERT_EQ(h.size(), 3);
    EXPECT_EQ(h.at(0).scan, QStringLiteral("1233"));
    EXPECT_EQ(h.at(2).scan, QStringLiteral("1231"));
    // Growing does not bring back what shrinking dropped. With 1233, 1232 and 1231 left, two
    // appends fill the five places and the third pushes out 1231.
    h.setCapacity(5);
    for (const char* s : {"a", "b", "c"}) {
        h.appendSkipped(QString::fromLatin1(s), QStringLiteral("why"));
    }
    QStringList order;
    for (int i = 0; i < h.size(); ++i) {
        order << h.at(i).scan;
    }
    EXPECT_EQ(order, (QStringList{"c", "b", "a", "1233", "1232"}));

    int resets = 0;
    // Connected only after the capacity changes, so the count covers the clear alone.
    QObject::connect(&h, &ScanHistory::reset, [&] { ++resets; });
    h.clear();
    EXPECT_TRUE(h.isEmpty());
    EXPECT_EQ(resets, 1);
    h.appendTyped(QStringLiteral("after"), QStringLiteral("after"), 1.0, ScanHistoryOutcome::Wedge);
    // Serials 1235 to 1237 went to the three skipped scans, so this one gets 1238.
    EXPECT_EQ(h.at(0).serial, 1238u) << "serials go on counting after a clear";

    h.setCapacity(0);
    h.appendTyped(QStringLiteral("x"), QStringLiteral("x"), 1.0, ScanHistoryOutcome::Wedge);
    EXPECT_TRUE(h.isEmpty()) << "capacity 0 keeps nothing";
}

TEST(ScanHistoryTest, MemoryStaysBoundedWhateverArrives) {
    ScanHistory h;
    const QString noise(100000, u'Z');
    // Makes 1200 records of both kinds, more than twice the capacity, so the 500 left include
    // typed and skipped ones and every stored text field is tested at full length.
    for (int i = 0; i < 600; ++i) {
        h.appendTyped(noise, noise, 1.0, ScanHistoryOutcome::NotInTable);
        h.appendSkipped(noise, noise);
    }
    ASSERT_EQ(h.size(), 500);
    for (int i = 0; i < h.size(); ++i) {
        const ScanRecord& r = h.at(i);
        ASSERT_LE(r.scan.size(), ScanHistory::kMaxStoredChars);
        ASSERT_LE(r.typed.size(), ScanHistory::kMaxStoredChars);
        ASSERT_LE(r.reason.size(), ScanHistory::kMaxStoredChars);
        // The stored text is cut, but the length of the original scan is kept, which lets a record
        // report that it is incomplete.
        ASSERT_EQ(r.scanLength, 100000);
        ASSERT_FALSE(r.scanComplete());
    }
}

TEST(ScanHistoryTest, PrintableFormsAreOneReadableLine) {
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    // Control characters and line separators become their hex code in angle brackets, while
    // ordinary accented letters stay as they are. The NUL row passes its length explicitly so that
    // the text does not end at the NUL.
    const Case cases[] = {
        {"plain", QStringLiteral("ABC-123 é"), QStringLiteral("ABC-123 é")},
        {"line ends and tab", QStringLiteral("A\r\nB\tC"), QStringLiteral("A<0D><0A>B<09>C")},
        {"NUL", QStringView(u"A\0B", 3).toString(), QStringLiteral("A<00>B")},
        {"GS of GS1 codes, DEL, C1",
         QStringLiteral("01") + QChar(0x1D) + QStringLiteral("10") + QChar(0x7F) + QChar(0x85),
         QStringLiteral("01<1D>10<7F><85>")},
        {"Unicode line separator", QString(QChar(0x2028)), QStringLiteral("<2028>")},
        {"long", QString(100000, u'Z'),
         QString(ScanHistory::kMaxShownChars, u'Z') + QStringLiteral("... (100000 characters)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanHistory h;
        h.appendTyped(c.text, c.text, 1.0, ScanHistoryOutcome::NotInTable);
        EXPECT_EQ(h.at(0).printableScan(), c.shown);
        EXPECT_EQ(h.at(0).printableTyped(), c.shown);
        // The reason of a skipped scan can carry raw scan text too, so it must come out just as
        // printable as the scan itself.
        h.appendSkipped(c.text, QStringLiteral("keys: ") + c.text);
        EXPECT_TRUE(h.at(0).outcomeText().startsWith(QStringLiteral("Skipped: keys: ")));
        EXPECT_FALSE(h.at(0).outcomeText().contains(u'\n'));
        EXPECT_FALSE(h.at(0).outcomeText().contains(QChar(0)));
    }
}

// Another program holding a write lock on the database.
class ForeignLock {
public:
    explicit ForeignLock(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~ForeignLock() {
        // Ends the transaction, which releases the lock, before the connection closes.
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
    }
    // A copy would close the same connection twice.
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    // An exclusive transaction takes its lock at once instead of at the first write, so the
    // database is locked as soon as this returns true.
    bool hold() { return sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == 0; }

private:
    sqlite3* m_db = nullptr;
};

class ScanHistoryScanTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on the
    // controller being there.
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases()) << "build the delivered databases first";
        ASSERT_TRUE(m_pty.isOpen()) << m_pty.errorText().toStdString();
        QFile ini(m_folder.filePath(QStringLiteral("transltr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("COM7=" + m_pty.slavePath().toUtf8() + "\r\n");
        ini.close();
        AppSettingsRecord& s = appSettings();
        s.ComPort = QStringLiteral("7");
        s.PortSetting = QStringLiteral("9600,N,8,1");
        s.ActivePattern = QStringLiteral("{RetVal}~");
        s.CRLF = true;
        s.ACK = false;
        Database db = Database::open(databaseFile());
        db.execute(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) "
                                  "VALUES ('ABC', 'WIDGET (2)', 2.5)"));
        db.close();
        m_ctl = std::make_unique<ScanController>(m_keys, SettingsStore::instance(), m_prompter);
    }

    QString databaseFile() const { return m_folder.filePath(QStringLiteral("dbscan.mdb")); }

    // The click is a toggle: calling this while scanning is on would turn it off and fail the
    // check.
    void start() {
        m_ctl->cmdScan_Click();
        ASSERT_TRUE(m_ctl->isScanning()) << m_prompter.messages().join(u'|').toStdString();
    }

    // Sends one scan and waits until the history holds `count` records.
    void scan(const QByteArray& bytes, int count) {
        ASSERT_TRUE(m_pty.write(bytes));
        ASSERT_TRUE(waitUntil([&] { return m_ctl->history().size() >= count; }))
            << "the scan " << bytes.toStdString() << " was not recorded";
    }

    TempProgramFolder m_folder;
    PtyPair m_pty;
    ScriptedPrompter m_prompter;
    RecordingKeystrokeOutput m_keys;
    // Declared last so that it is destroyed first, before the output and prompter it was given.
    std::unique_ptr<ScanController> m_ctl;
};

TEST_F(ScanHistoryScanTest, EveryOutcomeIsRecorded) {
    ScanHistory& h = m_ctl->history();
    start();
    scan("abc\r\n", 1); // the table ignores letter case
    scan("ZZZ-9\r\n", 2);
    // The length of 5 covers A, NUL, B, CR and LF; without it the array would end at the NUL.
    scan(QByteArray("A\0B\r\n", 5), 3); // a NUL cannot be typed: skipped
    m_ctl->cmdScan_Click();

    // With this on, ABC is typed as scanned although the table has a row for it, and its unit
    // stays 1.0 instead of 2.5.
    appSettings().RetAsScan = true;
    start();
    scan("ABC\r\n", 4);
    m_ctl->cmdScan_Click();

    struct Expected {
        QString scan;
        QString typed;
        double unit;
        ScanHistoryOutcome outcome;
        QString outcomeText;
    };
    // Newest first, so the reverse of the order in which the scans were sent.
    const Expected expected[] = {
        {"ABC", "ABC", 1.0, ScanHistoryOutcome::Wedge, "Wedge mode"},
        {"A<00>B", "", 1.0, ScanHistoryOutcome::Skipped, "Skipped: Error # 28000 "},
        {"ZZZ-9", "ZZZ-9", 1.0, ScanHistoryOutcome::NotInTable, "Not in the table"},
        {"abc", "WIDGET (2)", 2.5, ScanHistoryOutcome::Translated, "Translated"},
    };
    ASSERT_EQ(h.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ScanRecord& r = h.at(i);
        EXPECT_EQ(r.printableScan(), expected[i].scan);
        EXPECT_EQ(r.printableTyped(), expected[i].typed);
        EXPECT_EQ(r.unit, expected[i].unit);
        EXPECT_EQ(r.outcome, expected[i].outcome);
        EXPECT_TRUE(r.outcomeText().startsWith(expected[i].outcomeText))
            << r.outcomeText().toStdString();
    }
    // What was typed is what the history says: the skipped scan typed nothing.
    EXPECT_EQ(m_keys.sent(), (QStringList{"WIDGET {(}2{)}~", "ZZZ-9~", "ABC~"}));
}

TEST_F(ScanHistoryScanTest, ScansSkippedWhileTheDatabaseWasLockedAreRecordedWithTheReason) {
    ScanHistory& h = m_ctl->history();
    start();
    {
        // Held until the block ends, so the lookup cannot succeed meanwhile and only turning
        // scanning off can settle the scan.
        ForeignLock lock(databaseFile());
        ASSERT_TRUE(lock.hold());
        ASSERT_TRUE(m_pty.write("ABC\r\n"));
        ASSERT_TRUE(waitUntil([&] { return m_ctl->waitingScans().size() == 1; }));
        EXPECT_TRUE(h.isEmpty()) << "a waiting scan is recorded once its fate is known";
        m_ctl->cmdScan_Click(); // turned off while it waits
    }
    // Nothing is waited for after the click, so the record must already be there when the click
    // returns.
    ASSERT_EQ(h.size(), 1);
    EXPECT_EQ(h.at(0).scan, QStringLiteral("ABC"));
    EXPECT_EQ(h.at(0).outcome, ScanHistoryOutcome::Skipped);
    EXPECT_EQ(h.at(0).outcomeText(), QStringLiteral("Skipped: Scanning was turned off."));
    EXPECT_TRUE(m_keys.sent().isEmpty());
}

} // namespace

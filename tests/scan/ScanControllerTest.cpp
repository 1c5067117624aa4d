// Scanning on a real pseudo-terminal: the test plays the scanner on the master side
// (transltr.ini maps COM7 to the slave), the translation table is a copy of the delivered
// dbscan.mdb, and a recording keystroke output keeps what would have been typed.
#include "scan/ScanController.h"
#include "EventWait.h"
#include "ExpectAppError.h"
#include "store/SettingsStore.h"

#include "PtyPair.h"
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"
#include "core/AppError.h"
#include "core/AppSettings.h"
#include "scan/RecordingKeystrokeOutput.h"
#include "store/Database.h"
#include "store/IniFile.h"
#include "store/ReturnPattern.h"
#include "store/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <poll.h>
#include <sqlite3.h>

namespace {

// One acknowledgement byte; repeated(n) gives the answer expected for n typed scans.
const QByteArray kAck("\x06", 1);

// Records what is typed and whether the scanner had already been answered when the keys
// were handed over (the acknowledgement must come after).
class ProbeOutput : public KeystrokeOutput {
public:
    // The line is polled before the keys are recorded, so each entry shows the state at the moment
    // of handing over. A timeout of 0 makes poll return at once, and with masterFd at -1 the probe
    // is left out.
    void send(const QString& keys) override {
        if (masterFd >= 0) {
            pollfd p{masterFd, POLLIN, 0};
            ackWaitingAtSend.append(::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0);
        }
        recorder.send(keys);
    }
    QStringList sent() const { return recorder.sent(); }

    RecordingKeystrokeOutput recorder;
    int masterFd = -1;
    QList<bool> ackWaitingAtSend;
};

// Another program holding a write lock on the shared database: its own SQLite connection
// in an exclusive transaction, which keeps every reader out until it ends.
class ForeignLock {
public:
    // Without the create flag a wrong path fails here instead of making a new empty database.
    // ADD_FAILURE is used because the ASSERT macros return from the function, which a constructor
    // does not allow.
    explicit ForeignLock(const QString& path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path.toStdString();
        }
    }
    ~ForeignLock() {
        release();
        sqlite3_close_v2(m_db);
    }
    // A copy would close the same connection a second time.
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    // Returns false when the lock is already held or cannot be had. The check comes first because
    // SQLite refuses a BEGIN inside an open transaction.
    bool hold() { return !m_held && (m_held = exec("BEGIN EXCLUSIVE")); }
    // May be called repeatedly: m_held falls only when COMMIT has succeeded, and without a lock
    // nothing is done. The destructor relies on this after a test has released the lock itself.
    void release() {
        if (m_held) {
            m_held = !exec("COMMIT");
        }
    }

private:
    bool exec(const char* sql) {
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

// The test writes bytes to m_pty, the controller frames and translates them and hands the keys to
// m_keys, and the acknowledgement comes back on m_pty. What the controller announces by signal is
// collected in the lists below, which tests compare or clear between cases.
class ScanControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases()) << "build the delivered databases first";
        ASSERT_TRUE(m_pty.isOpen()) << m_pty.errorText().toStdString();
        // Has to follow the check of m_pty, because the COM7 line is made from the slave's path.
        // With nothing extra the file has no Timeout line.
        writeIni({});
        // The record is reached by reference, so a test can change a field later and the
        // controller works with the new value. These values are the common start: CR LF ends a
        // scan, typed scans are acknowledged and the pattern types the bare value.
        AppSettingsRecord& s = appSettings();
        s.ComPort = QStringLiteral("7");
        s.PortSetting = QStringLiteral("9600,N,8,1");
        s.ActivePattern = QStringLiteral("{RetVal}");
        s.CRLF = true;
        s.ACK = true;
        m_keys.masterFd = m_pty.masterFd();
        m_ctl = std::make_unique<ScanController>(m_keys, SettingsStore::instance(), m_prompter);
        // sendBatch compares this counter before and after a write to learn that reception has
        // run.
        QObject::connect(&m_ctl->MSComm1(), &SerialPort::OnComm, [this] { ++m_onComm; });
        QObject::connect(m_ctl.get(), &ScanController::scanProblem,
                         [this](const QString& m) { m_problems.append(m); });
        QObject::connect(m_ctl.get(), &ScanController::portLost,
                         [this](const QString& m) { m_lost.append(m); });
        QObject::connect(m_ctl.get(), &ScanController::portDisconnected,
                         [this](const QString& m) { m_disconnects.append(m); });
        QObject::connect(m_ctl.get(), &ScanController::portReopenFailed,
                         [this](const QString& m) { m_reopenFailures.append(m); });
        QObject::connect(m_ctl.get(), &ScanController::portReconnected,
                         [this](const QString& m) { m_reconnects.append(m); });
        // Connected after the controller is built, so the list begins with the first change made
        // by the test and not with the initial status.
        QObject::connect(m_ctl.get(), &ScanController::trayStatusChanged,
                         [this](TrayStatus st) { m_trayEvents.append(st); });
        QObject::connect(m_ctl.get(), &ScanController::captionChanged,
                         [this](const QString& c) { m_captions.append(c); });
    }

    // Replaces the whole file. The COM7 line stays first, so the port remains mapped whatever a
    // test adds, and extra lines must bring their own line ends.
    void writeIni(const QByteArray& extra) {
        QFile f(m_folder.filePath(QStringLiteral("transltr.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("COM7=" + m_pty.slavePath().toUtf8() + "\r\n" + extra);
    }

    QString databaseFile() const { return m_folder.filePath(QStringLiteral("dbscan.mdb")); }

    // A row of tblScanReturn; a null QVariant leaves the field without a value.
    void addRow(const QString& scan, const QVariant& value, const QVariant& unit,
                const QString& file = {}) {
        // Without a file name the row goes into the test's own dbscan.mdb; the tests with a backup
        // or a shared database name their copy. The statement is declared after the database, so
        // it is destroyed first.
        Database db = Database::open(file.isEmpty() ? databaseFile() : file);
        Statement st = db.prepare(QStringLiteral(
            "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) VALUES (?, ?, ?)"));
        st.bind(1, scan);
        st.bind(2, value);
        st.bind(3, unit);
        st.step();
    }

    // The assertion leaves this helper but not the calling test. A failed start reports through
    // the prompter, so its messages are printed as the reason.
    void start() {
        m_ctl->cmdScan_Click();
        ASSERT_TRUE(m_ctl->isScanning()) << m_prompter.messages().join(u'|').toStdString();
    }

    // Writes one batch as the scanner would and waits until reception has taken it.
    void sendBatch(const QByteArray& bytes) {
        // The counter is read before writing so that a quick event cannot be missed. The wait ends
        // when a further event has come and the receive buffer is empty. The scan need not be
        // typed by then: it may be incomplete, waiting for silence or waiting for the database.
        const int before = m_onComm;
        ASSERT_TRUE(m_pty.write(bytes));
        ASSERT_TRUE(waitUntil([&] {
            return m_onComm > before && m_ctl->MSComm1().InBufferCount() == 0;
        })) << "the batch was not received";
    }

    // Waits for `count` scans typed and no wait in progress.
    bool waitForTyped(int count) {
        // The count is a lower bound, so callers compare the list itself afterwards. An idle
        // Timer1 shows that no silence wait is still running, which makes a count of 0 useful too:
        // it waits until a scan that types nothing has been dealt with.
        return waitUntil(
            [&] { return m_keys.sent().size() >= count && !m_ctl->Timer1().isActive(); });
    }

    // Reads back the acknowledgements: exactly `count` bytes 06 and nothing after them.
    void expectAcks(int count) {
        // The second read listens a while longer, so an answer too many is noticed. With a count
        // of 0 it proves that nothing was answered.
        EXPECT_EQ(m_pty.read(count), kAck.repeated(count));
        EXPECT_EQ(m_pty.readFor(100), QByteArray()) << "more than " << count << " answers";
    }

    // Holds after a normal stop and after a failed start alike, so a start that breaks off halfway
    // has to undo the port, the threshold, the timer and the table. The framer's buffer is left
    // out because a stop may leave a partial scan in it.
    void expectOffState() {
        EXPECT_EQ(m_ctl->state(), ScanState::Off);
        EXPECT_EQ(m_ctl->caption(), QStringLiteral("&Start"));
        EXPECT_FALSE(m_ctl->isScanning());
        EXPECT_FALSE(m_ctl->MSComm1().PortOpen());
        EXPECT_EQ(m_ctl->MSComm1().RThreshold(), 0);
        EXPECT_FALSE(m_ctl->Timer1().isActive());
        EXPECT_EQ(m_ctl->trayStatus(), TrayStatus::Off);
        EXPECT_FALSE(m_ctl->isTableOpen());
    }

    // Members are destroyed in reverse order, so the folder goes after the controller, which has
    // its database open while scanning.
    TempProgramFolder m_folder;
    PtyPair m_pty;
    ScriptedPrompter m_prompter;
    ProbeOutput m_keys;
    // Declared after the prompter and the output it is built with, so it is destroyed before them.
    std::unique_ptr<ScanController> m_ctl;
    // Counts on through the whole test; only the difference between two readings means anything.
    int m_onComm = 0;
    QStringList m_problems;
    QStringList m_lost;
    QStringList m_disconnects;
    QStringList m_reopenFailures;
    QStringList m_reconnects;
    QList<TrayStatus> m_trayEvents;
    QStringList m_captions;
};

TEST_F(ScanControllerTest, StartAndStopSetCaptionPortTimerTableAndTray) {
    EXPECT_EQ(m_ctl->state(), ScanState::Off);
    EXPECT_EQ(m_ctl->caption(), QStringLiteral("&Start"));
    EXPECT_EQ(ScanController::captionFor(ScanState::Off), QStringLiteral("&Start"));
    EXPECT_EQ(ScanController::captionFor(ScanState::On), QStringLiteral("&Stop"));
    // The status reads Scanning although the state is Off; only a start or a stop brings the two
    // into line.
    EXPECT_EQ(m_ctl->trayStatus(), TrayStatus::Scanning); // before the first switch

    // Both passes use the same controller, so the second start meets the text that the first stop
    // left in the framer. Without that second pass the check for an empty buffer would prove
    // nothing.
    for (const bool wedge : {false, true}) {
        SCOPED_TRACE(wedge ? "wedge mode" : "translation");
        appSettings().RetAsScan = wedge;
        m_trayEvents.clear();
        start();
        EXPECT_EQ(m_ctl->state(), ScanState::On);
        EXPECT_EQ(m_ctl->caption(), QStringLiteral("&Stop"));
        EXPECT_TRUE(m_ctl->MSComm1().PortOpen());
        EXPECT_EQ(m_ctl->MSComm1().RThreshold(), 1);
        EXPECT_EQ(m_ctl->MSComm1().InBufferSize(), 512);
        EXPECT_EQ(m_ctl->MSComm1().CommPort(), 7);
        EXPECT_TRUE(m_ctl->isTableOpen());
        // What the last stop left in the buffer is gone.
        EXPECT_TRUE(m_ctl->framer().buffer().isEmpty());
        EXPECT_EQ(m_ctl->framer().ticks(), 0);
        const TrayStatus want = wedge ? TrayStatus::Wedge : TrayStatus::Scanning;
        EXPECT_EQ(m_ctl->trayStatus(), want);
        ASSERT_FALSE(m_trayEvents.isEmpty());
        EXPECT_EQ(m_trayEvents.last(), want);

        sendBatch("left over"); // a partial scan (no CR LF): stopping leaves it
        m_ctl->cmdScan_Click();
        expectOffState();
        EXPECT_EQ(m_ctl->framer().buffer(), QStringLiteral("left over"));
        EXPECT_EQ(m_trayEvents.last(), TrayStatus::Off);
    }
    // Each pass adds one start and one stop. The caption shown at the beginning is not announced,
    // so the list begins with "&Stop".
    EXPECT_EQ(m_captions, QStringList({"&Stop", "&Start", "&Stop", "&Start"}));
    EXPECT_TRUE(m_prompter.shown().empty());
}

// Numbers below 0 become 0 and numbers above 2 become 2: -3 gives Scanning and 9 gives Wedge.
TEST(TrayStatusTest, RawNumbersAreClampedAndKeepTheirValues) {
    EXPECT_EQ(trayStatusFromNumber(-3), TrayStatus::Scanning);
    EXPECT_EQ(trayStatusFromNumber(0), TrayStatus::Scanning);
    EXPECT_EQ(trayStatusFromNumber(1), TrayStatus::Off);
    EXPECT_EQ(trayStatusFromNumber(2), TrayStatus::Wedge);
    EXPECT_EQ(trayStatusFromNumber(9), TrayStatus::Wedge);
    EXPECT_EQ(trayStatusNumber(TrayStatus::Scanning), 0);
    EXPECT_EQ(trayStatusNumber(TrayStatus::Off), 1);
    EXPECT_EQ(trayStatusNumber(TrayStatus::Wedge), 2);
}

TEST_F(ScanControllerTest, SetStatusAnnouncesOnlyChanges) {
    EXPECT_EQ(m_ctl->SetStatus(TrayStatus::Scanning), TrayStatus::Scanning);
    EXPECT_EQ(m_ctl->SetStatus(TrayStatus::Wedge), TrayStatus::Wedge);
    EXPECT_EQ(m_ctl->SetStatus(TrayStatus::Wedge), TrayStatus::Wedge);
    EXPECT_EQ(m_ctl->SetStatus(TrayStatus::Off), TrayStatus::Off);
    // Four calls give two events. The first asks for the status already in force and the third
    // repeats Wedge, so both return the status without a signal.
    EXPECT_EQ(m_trayEvents, QList<TrayStatus>({TrayStatus::Wedge, TrayStatus::Off}));
}

TEST_F(ScanControllerTest, ScanTogAndAutoStartSwitchOnlyWhenNeeded) {
    m_ctl->ScanTog(false);
    m_ctl->autoStart(); // autostart is off
    EXPECT_TRUE(m_captions.isEmpty());
    EXPECT_TRUE(m_trayEvents.isEmpty());

    m_ctl->ScanTog(true);
    EXPECT_TRUE(m_ctl->isScanning());
    m_ctl->ScanTog(true);
    appSettings().autostart = true;
    m_ctl->autoStart();
    // One caption for five calls: ScanTog(false) and autoStart do nothing at first, the first
    // ScanTog(true) starts, and the second one and the autoStart after it find scanning already
    // on.
    EXPECT_EQ(m_captions, QStringList({"&Stop"}));

    m_ctl->ScanTog(false);
    EXPECT_FALSE(m_ctl->isScanning());
    m_ctl->autoStart();
    EXPECT_TRUE(m_ctl->isScanning());
    EXPECT_TRUE(m_prompter.shown().empty());
}

TEST_F(ScanControllerTest, StopBeforeDialogAsksOnlyWhileScanning) {
    // With scanning off there is nothing to give up, so the answer is true without a question.
    EXPECT_TRUE(m_ctl->StopBeforeDialog());
    EXPECT_TRUE(m_prompter.shown().empty());

    const QString question =
        QStringLiteral("Scanning must be stopped to continue.  Turn off scanning and continue?");
    struct Case {
        bool fromTray;
        PromptAnswer answer;
    };
    for (const Case c : {Case{false, PromptAnswer::No}, Case{false, PromptAnswer::Yes},
                         Case{true, PromptAnswer::No}, Case{true, PromptAnswer::Yes}}) {
        SCOPED_TRACE(c.fromTray ? "tray" : "main window");
        start();
        m_prompter.expectMessage(question, c.answer);
        const bool carryOn = m_ctl->StopBeforeDialog(c.fromTray);
        // Yes stops scanning and lets the caller carry on, while No keeps scanning and returns
        // false. Where the call comes from changes neither the question nor the result.
        EXPECT_EQ(carryOn, c.answer == PromptAnswer::Yes);
        EXPECT_EQ(m_ctl->isScanning(), c.answer == PromptAnswer::No);
        const ScriptedPrompter::Shown& shown = m_prompter.shown().back();
        EXPECT_EQ(shown.text, question);
        EXPECT_EQ(shown.title, appSettings().AppTitle);
        EXPECT_EQ(shown.buttons, PromptButtons::YesNo);
        // After No the scan is still running. cmdScan_Click toggles, so it is pressed only then;
        // otherwise the start() of the next pass would stop scanning instead.
        if (m_ctl->isScanning()) {
            m_ctl->cmdScan_Click();
        }
    }
}

TEST_F(ScanControllerTest, FailedStartsReportAndLeaveScanningOff) {
    struct Case {
        const char* name;
        QString comPort;
        QString portSetting;
        QByteArray ini;
        bool portBusy;
        // The table is not put back afterwards, so the case using this must stay last: a later
        // case with valid settings would fail on the missing table.
        bool dropTable;
        QString message; // exact, or the start of it when it ends in CR LF
        // Cases with nothing more to look for leave this empty, and an empty string is contained
        // in any text.
        QString alsoContains = {};
    };
    // In the case with the long transltr.ini the COM7 line and kIniMaxBytes of padding come first,
    // so the COM8 line begins beyond the part that is read. The expected report is error 75 with
    // the reason, not an invalid port number, because the mapping does exist in the file.
    const Case cases[] = {
        {"port 0", "0", "9600,N,8,1", {}, false, false, "Com Port#0 is not a valid port number"},
        {"port without device",
         "99",
         "9600,N,8,1",
         {},
         false,
         false,
         "Com Port#99 is not a valid port number"},
        {"port in use", "7", "9600,N,8,1", {}, true, false, "Com Port#7 is already open"},
        {"port not a number", "x", "9600,N,8,1", {}, false, false, "Error # 13\r\nType mismatch"},
        {"bad line settings", "7", "9600,Q,8,1", {}, false, false, "Error # 380\r\n"},
        {"timeout overflows", "7", "9600,N,8,1", "Timeout=99999\r\n", false, false,
         "Error # 6\r\nOverflow"},
        {"port line beyond the part of transltr.ini read", "8", "9600,N,8,1",
         QByteArray(kIniMaxBytes, '#') + "\r\nCOM8=/dev/late\r\n", false, false, "Error # 75\r\n",
         iniFilePath() + " was read only in part"},
        {"table missing", "7", "9600,N,8,1", {}, false, true, "Error # 3078\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettingsRecord& s = appSettings();
        s.ComPort = c.comPort;
        s.PortSetting = c.portSetting;
        writeIni(c.ini);
        if (c.dropTable) {
            Database db = Database::open(m_folder.filePath(QStringLiteral("dbscan.mdb")));
            db.execute(QStringLiteral("DROP TABLE tblScanReturn"));
        }
        // Declared inside the loop so that its hold on the port ends with the pass. It finds its
        // device through the COM7 line, so transltr.ini has to be written before it opens.
        SerialPort other;
        if (c.portBusy) {
            other.setCommPort(7);
            other.setPortOpen(true);
        }
        m_trayEvents.clear();
        // The expectation is set before the click because the message is shown and answered during
        // the click.
        m_prompter.expectMessage(c.message, PromptAnswer::Ok);
        m_ctl->cmdScan_Click();

        ASSERT_FALSE(m_prompter.shown().empty());
        const ScriptedPrompter::Shown& shown = m_prompter.shown().back();
        // An expected text ending in CR LF is compared as a beginning, since the description after
        // the error number is not fixed here. The others have to match as a whole.
        if (c.message.endsWith(QStringLiteral("\r\n"))) {
            EXPECT_TRUE(shown.text.startsWith(c.message)) << shown.text.toStdString();
        } else {
            EXPECT_EQ(shown.text, c.message);
        }
        EXPECT_TRUE(shown.text.contains(c.alsoContains)) << shown.text.toStdString();
        EXPECT_EQ(shown.icon, PromptIcon::Critical);
        EXPECT_EQ(shown.title, QStringLiteral("Velmora Translator"));
        expectOffState();
        // Off is announced once for each failed start, even from the second case on, where the
        // status was Off before.
        EXPECT_EQ(m_trayEvents, QList<TrayStatus>({TrayStatus::Off}));
    }
    EXPECT_TRUE(m_captions.isEmpty()); // never showed "&Stop"
}

TEST_F(ScanControllerTest, LoadStepsConfigurePortAndResetAfterFailure) {
    appSettings().ComPort = QStringLiteral("0");
    const AppError e = expectAppError([&] { m_ctl->configurePort(); });
    EXPECT_EQ(e.number, ErrNo::kInvalidPort);
    EXPECT_EQ(m_ctl->failureText(e), QStringLiteral("Com Port#0 is not a valid port number"));
    // A port given as a fraction is rounded to a whole number, here 3.5 to 4. configurePort sets
    // the number and the line settings and does not open the port, so no device is needed for 4.
    appSettings().ComPort = QStringLiteral("3.5");
    appSettings().PortSetting = QStringLiteral("4800,E,7,2");
    m_ctl->configurePort();
    EXPECT_EQ(m_ctl->MSComm1().CommPort(), 4);
    EXPECT_EQ(m_ctl->MSComm1().Settings(), QStringLiteral("4800,E,7,2"));

    // The port has to be 7 again, the one mapped to the pseudo-terminal, before a real start can
    // work.
    appSettings().ComPort = QStringLiteral("7");
    appSettings().PortSetting = QStringLiteral("9600,N,8,1");
    start();
    // Called while scanning is really on, so that the caption, the port and the threshold have
    // something to be reset from. 3078 is the number reported for a missing table.
    m_ctl->resetAfterLoadFailure(3078);
    EXPECT_EQ(m_ctl->caption(), QStringLiteral("&Start"));
    EXPECT_FALSE(m_ctl->MSComm1().PortOpen());
    EXPECT_EQ(m_ctl->MSComm1().RThreshold(), 0);
    EXPECT_FALSE(m_ctl->Timer1().isActive());
}

// Each entry of batches is one write by the scanner, and typed is what has to come out, in order.
// An empty ini means that there is no Timeout line.
struct FramingCase {
    const char* name;
    bool crlf;
    QByteArray ini; // Timeout line
    QList<QByteArray> batches;
    QStringList typed;
};

TEST_F(ScanControllerTest, FramesScansAndAcknowledgesEachTypedOne) {
    const QByteArray wait20("Timeout=20\r\n");
    // With crlf on, a scan ends at CR LF even when the pair is split over batches, and what
    // follows waits: "A\r\nB" types A, then "C\r\n" completes BC. With a timeout, silence ends the
    // scan, one CR LF at its end is dropped and one in the middle stays. With neither, each batch
    // is a scan. Empty scans and a lone TAB are neither typed nor acknowledged.
    const FramingCase cases[] = {
        {"CR LF in a later batch", true, {}, {"123", "\r\n"}, {"123"}},
        {"two scans in one batch", true, {}, {"123\r\n456\r\n"}, {"123", "456"}},
        {"a scan and the start of the next", true, {}, {"A\r\nB", "C\r\n"}, {"A", "BC"}},
        {"an empty scan between two", true, {}, {"A\r\n\r\nB\r\n"}, {"A", "B"}},
        {"CR LF alone", true, {}, {"\r\n"}, {}},
        {"CR LF, then more", true, {}, {"12", "3\r", "\n", "45\r\n"}, {"123", "45"}},
        {"silence after three batches", false, wait20, {"1", "23", "\r\n"}, {"123"}},
        {"lone TAB", false, wait20, {"\t"}, {}},
        {"TAB after a scan", false, wait20, {"123\t"}, {"123\t"}},
        {"CR LF in the middle stays", false, wait20, {"A\r\nB\r\n"}, {"A\r\nB"}},
        {"no wait: every batch a scan", false, {}, {"12", "34\r\n"}, {"12", "34"}},
        {"no wait: lone TAB", false, "Timeout=0\r\n", {"\t"}, {}},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.ini);
        appSettings().CRLF = c.crlf;
        // The records are emptied for each case, since the counts below start from zero.
        m_keys.recorder.clear();
        m_keys.ackWaitingAtSend.clear();
        start();

        for (int i = 0; i < c.batches.size(); ++i) {
            sendBatch(c.batches[i]);
            // Applies to silence framing and to every batch but the last. For "1", "23", "\r\n" it
            // is checked after the first two, when the wait must be running and nothing may be
            // typed yet.
            if (!c.crlf && !c.ini.isEmpty() && c.ini != "Timeout=0\r\n" &&
                i + 1 < c.batches.size()) {
                // Still waiting for silence: nothing typed yet.
                EXPECT_TRUE(m_keys.sent().isEmpty());
                EXPECT_TRUE(m_ctl->Timer1().isActive());
            }
        }
        ASSERT_TRUE(waitForTyped(static_cast<int>(c.typed.size())));
        EXPECT_EQ(m_keys.sent(), c.typed);
        expectAcks(static_cast<int>(c.typed.size()));
        // Only the first entry is conclusive. With two scans, the answer to the first still lies
        // unread on the line when the second is typed, so a later entry may rightly be true.
        if (!m_keys.ackWaitingAtSend.isEmpty()) {
            EXPECT_FALSE(m_keys.ackWaitingAtSend.first()) << "answered before typing";
        }
        EXPECT_TRUE(m_ctl->framer().buffer().isEmpty());
        m_ctl->cmdScan_Click();
    }
    EXPECT_TRUE(m_problems.isEmpty()) << m_problems.join(u'|').toStdString();
}

TEST_F(ScanControllerTest, NoAcknowledgementWhenAckIsOff) {
    appSettings().ACK = false;
    start();
    sendBatch("123\r\n");
    ASSERT_TRUE(waitForTyped(1));
    EXPECT_EQ(m_pty.readFor(100), QByteArray());
}

TEST_F(ScanControllerTest, AnswersPilingUpUnreadDoNotCountAsAnUnpluggedScanner) {
    // More scans than the line's output buffer has room for answers, while the scanner side
    // reads none of them: every scan is typed, scanning stays on, and every answer arrives.
    constexpr int kScans = 70000; // past what the pseudo-terminal buffers
    start();
    // The scans are the numbers 0 to 69999, each with its own CR LF, so 70000 answers of one byte
    // are due.
    QByteArray burst;
    for (int i = 0; i < kScans; ++i) {
        burst += QByteArray::number(i) + "\r\n";
    }
    ASSERT_TRUE(m_pty.write(burst, 30000));
    // No answer is read before this wait ends, which is what lets them pile up. If sending an
    // answer held up reception, the count would not be reached.
    ASSERT_TRUE(waitUntil([&] { return m_keys.sent().size() >= kScans; }, 30000));
    EXPECT_TRUE(m_ctl->isScanning());
    // The exact comparison shows that answers which found no room at first were kept and sent
    // later, none lost and none doubled.
    EXPECT_EQ(m_pty.read(kScans, 10000), kAck.repeated(kScans));
    EXPECT_TRUE(m_problems.isEmpty()) << m_problems.join(u'|').toStdString();
}

TEST_F(ScanControllerTest, TimeoutWaitCountsTicksAndStopsCleanly) {
    writeIni("Timeout=20\r\n");
    appSettings().CRLF = false;
    start();
    sendBatch("12");
    // A reference to the controller's own framer, so each later reading of ticks() is current.
    const ScanFramer& framer = m_ctl->framer();
    EXPECT_EQ(framer.ticks(), 0);
    EXPECT_EQ(m_ctl->Timer1().interval(), 20);
    // Two ticks are allowed to pass so that the restart by the next batch can be seen; at 0 there
    // would be nothing to reset.
    ASSERT_TRUE(waitUntil([&] { return framer.ticks() >= 2; }));
    sendBatch("3");
    EXPECT_LT(framer.ticks(), 2); // a new batch restarts the count
    ASSERT_TRUE(waitForTyped(1));
    EXPECT_EQ(m_keys.sent(), QStringList{"123"});
    // The scan is complete after ten ticks of 20 ms, which is 200 ms of silence counted from "3".
    // The count stays at 10 after the scan is typed.
    EXPECT_EQ(framer.ticks(), 10);
    expectAcks(1);

    // Stopping in the middle of a wait drops the unfinished scan: nothing typed later.
    sendBatch("456");
    m_ctl->cmdScan_Click();
    expectOffState();
    // Longer than the 200 ms of a full wait, so a timer left running would have typed 456 by now.
    runEvents(300);
    EXPECT_EQ(m_keys.sent(), QStringList{"123"});
    EXPECT_EQ(m_pty.readFor(50), QByteArray());
}

TEST_F(ScanControllerTest, BurstsAndEveryByteValueArriveWhole) {
    // Longer than the 512-character receive buffer, with every byte a keyboard can type.
    QByteArray burst;
    for (int i = 0; burst.size() < 3000; ++i) {
        // Runs through 20 to FF hexadecimal and starts over after 224 steps. The values 7F to 9F
        // are skipped below: i = 95 gives 7F and is left out, i = 128 gives A0 and is taken. The
        // loop ends by length, so the skipped values do not shorten the burst.
        const int b = 0x20 + i % (0x100 - 0x20);
        if (b < 0x7F || b >= 0xA0) {
            burst.append(static_cast<char>(b));
        }
    }
    for (const bool crlf : {true, false}) {
        SCOPED_TRACE(crlf ? "CR LF framing" : "timeout framing");
        writeIni(crlf ? QByteArray() : QByteArray("Timeout=20\r\n"));
        appSettings().CRLF = crlf;
        m_keys.recorder.clear();
        start();
        ASSERT_TRUE(m_pty.write(burst + "\r\n"));
        ASSERT_TRUE(waitForTyped(1));
        // Exactly one entry: a burst broken into several scans would pass the wait above and fail
        // here.
        ASSERT_EQ(m_keys.sent().size(), 1);
        // The burst holds characters with a meaning of their own in a key string, such as brackets
        // and braces, so the expected text is escaped as well. Latin-1 turns each byte into one
        // character, which keeps the values above A0 comparable.
        EXPECT_EQ(m_keys.sent().first(), escapeValueForKeys(QString::fromLatin1(burst)));
        expectAcks(1);
        m_ctl->cmdScan_Click();
    }
}

TEST_F(ScanControllerTest, TranslatesThroughTheTable) {
    // Each row serves one rule: N1 has no value, N2 no unit, A1 a value that needs escaping and
    // U12 a unit without decimals.
    addRow(QStringLiteral("ABC"), QStringLiteral("xyz"), 2.5);
    addRow(QStringLiteral("N1"), QVariant(), 3.0);
    addRow(QStringLiteral("N2"), QStringLiteral("v2"), QVariant());
    addRow(QStringLiteral("A1"), QStringLiteral("B(2)"), 1.0);
    addRow(QStringLiteral("U12"), QStringLiteral("twelve"), 12.0);
    start();
    struct Case {
        QString scan;
        bool wedge;
        QString value;
        double unit;
    };
    // Lookup ignores case but not a leading space. Wedge mode returns the scan as it came with
    // unit 1, even though ABC has a row. A scan without a row also returns itself with unit 1, N1
    // returns itself but keeps its unit 3, and n2 gets v2 with unit 1.
    const Case cases[] = {
        {"abc", false, "xyz", 2.5}, {"ABC", false, "xyz", 2.5}, {"Abc", true, "Abc", 1},
        {"zzz", false, "zzz", 1},   {" abc", false, " abc", 1}, {"N1", false, "N1", 3},
        {"n2", false, "v2", 1},     {"", false, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan.toStdString());
        appSettings().RetAsScan = c.wedge;
        // Starts at a value no case expects, so a lookup that did not set the unit would be
        // noticed.
        double unit = -1;
        EXPECT_EQ(m_ctl->ReturnValue(c.scan, unit), c.value);
        EXPECT_EQ(unit, c.unit);
    }
    appSettings().RetAsScan = false;

    // Through the port: the value escaped into the pattern, the unit written as text.
    struct Typed {
        QString pattern;
        QByteArray scan;
        QString keys;
    };
    // For A1 the value B(2) has its brackets put in braces before it goes into the pattern, while
    // the pattern's own ~ stays a key. For u12 the names in braces are matched without regard to
    // case and the unit 12.0 is written as 12.
    const Typed typed[] = {
        {"{RetVal}~", "A1\r\n", "B{(}2{)}~"},
        {"{retval}{TAB}{UoM}~", "u12\r\n", "twelve{TAB}12~"},
        {"{RetVal}", "not there\r\n", "not there"},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.pattern.toStdString());
        // Scanning stays on through the loop, so a new pattern has to take effect with the next
        // scan, without a restart.
        appSettings().ActivePattern = t.pattern;
        m_keys.recorder.clear();
        sendBatch(t.scan);
        ASSERT_TRUE(waitForTyped(1));
        EXPECT_EQ(m_keys.sent(), QStringList{t.keys});
        expectAcks(1);
    }
}

TEST_F(ScanControllerTest, FaultyScanIsSkippedReportedAndScanningGoesOn) {
    // The Unit field holds text that is not a number, so the lookup finds the row but cannot use
    // it.
    addRow(QStringLiteral("BADUNIT"), QStringLiteral("x"), QStringLiteral("abc"));
    struct Case {
        const char* name;
        QString pattern;
        QByteArray scan;
        // How many of the next sends the recorder refuses. With 1, the faulty scan meets the
        // failure and the scan after it is typed again.
        int keyboardFailures;
        QString reportPart;
    };
    // Byte strings with a NUL need their length given, or they would end at the NUL: A, NUL, B, CR
    // and LF make 5. In the last case 300 letters and the NUL make 301 characters; the CR LF is
    // not counted because it has already been taken off.
    const Case cases[] = {
        {"unknown key name", "{RetVal}{NOSUCHKEY}", "A\r\n", 0, "NOSUCHKEY"},
        {"NUL byte in the scan", "{RetVal}", QByteArray("A\0B\r\n", 5), 0, "Error # 28000"},
        {"engine answer unusable", "{RetVal}", "badunit\r\n", 0, "Error # 13"},
        {"keyboard unavailable", "{RetVal}", "C\r\n", 1, "not available"},
        {"line noise is cut short in the report", "{RetVal}",
         QByteArray(300, 'Z') + QByteArray("\0\r\n", 3), 0, "ZZZZ... (301 characters)"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_problems.clear();
        m_keys.recorder.clear();
        m_keys.recorder.failNext(c.keyboardFailures);
        m_ctl->changeActivePattern(c.pattern);
        ASSERT_TRUE(m_ctl->isScanning());
        sendBatch(c.scan);
        ASSERT_TRUE(waitUntil([&] { return !m_problems.isEmpty(); }));
        EXPECT_TRUE(m_problems.first().contains(c.reportPart)) << m_problems.first().toStdString();
        EXPECT_TRUE(m_keys.sent().isEmpty());
        EXPECT_EQ(m_pty.readFor(100), QByteArray()) << "a skipped scan was acknowledged";
        EXPECT_TRUE(m_ctl->isScanning());
        EXPECT_TRUE(m_prompter.shown().empty()) << "a modal box in the scan path";

        // The next scan is typed as usual.
        m_ctl->changeActivePattern(QStringLiteral("{RetVal}~"));
        sendBatch("next\r\n");
        ASSERT_TRUE(waitForTyped(1));
        EXPECT_EQ(m_keys.sent(), QStringList{"next~"});
        expectAcks(1);
    }
}

// A USB scanner is reached through a link such as /dev/serial/by-id/...: unplugged, the
// link goes; plugged back in, it is made again, leading to a new device node.
class ReconnectTest : public ScanControllerTest {
protected:
    // The base class maps COM7 to the slave's own path, which changes with each new
    // pseudo-terminal. The file is rewritten to name the link instead, so that the same mapping
    // finds the scanner after it is plugged in again.
    void SetUp() override {
        ScanControllerTest::SetUp();
        ASSERT_TRUE(m_links.isValid());
        m_link = m_links.filePath(QStringLiteral("serial/by-id/usb-Velmora_Test_Scanner-if00"));
        ASSERT_TRUE(m_pty.linkSlaveAt(m_link)) << m_pty.errorText().toStdString();
        QFile f(m_folder.filePath(QStringLiteral("transltr.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("COM7=" + QFile::encodeName(m_link) + "\r\n");
    }

    // Pulls the plug: the pty goes and with it the link.
    void unplug() {
        // Works on the first pseudo-terminal only. A test that unplugs one returned by plugIn()
        // has to close that one and remove the link itself.
        m_pty.closeMaster();
        QFile::remove(m_link);
        ASSERT_TRUE(waitUntil([&] { return m_ctl->isPortDisconnected(); }))
            << "the loss was not noticed";
    }

    // Plugs a scanner in again: a new pty behind the same link.
    std::unique_ptr<PtyPair> plugIn() {
        // The caller owns the result and must keep it for as long as the scanner is to stay
        // plugged in. The checks are EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        auto pty = std::make_unique<PtyPair>();
        EXPECT_TRUE(pty->isOpen()) << pty->errorText().toStdString();
        EXPECT_TRUE(pty->linkSlaveAt(m_link)) << pty->errorText().toStdString();
        return pty;
    }

    // Waiting for the scanner counts as scanning: the state, the caption and the open table stay
    // as they were, while the port is closed and the tray shows the loss. portLost must not be
    // sent for a loss that can still mend itself.
    void expectWaitingForTheScanner() {
        EXPECT_TRUE(m_ctl->isPortDisconnected());
        EXPECT_EQ(m_ctl->state(), ScanState::On);
        EXPECT_EQ(m_ctl->caption(), QStringLiteral("&Stop"));
        EXPECT_TRUE(m_ctl->isTableOpen());
        EXPECT_FALSE(m_ctl->MSComm1().PortOpen());
        EXPECT_FALSE(m_ctl->Timer1().isActive());
        EXPECT_EQ(m_ctl->trayStatus(), TrayStatus::Disconnected);
        EXPECT_EQ(m_ctl->disconnectedPort(), QStringLiteral("Com Port#7 (%1)").arg(m_link));
        EXPECT_TRUE(m_lost.isEmpty()) << m_lost.join(u'|').toStdString();
    }

    QTemporaryDir m_links;
    QString m_link;
};

TEST_F(ReconnectTest, AnUnpluggedScannerIsOpenedAgainWhenItComesBack) {
    start();
    sendBatch("A1\r\n");
    ASSERT_TRUE(waitForTyped(1));
    expectAcks(1);
    // Without CR LF this stays in the framer. The loss has to name it in the notice and drop it,
    // or it would be joined to the first scan after the reconnection and give 12B2.
    sendBatch("12"); // half a scan when the plug is pulled

    unplug();
    expectWaitingForTheScanner();
    ASSERT_EQ(m_disconnects.size(), 1);
    EXPECT_TRUE(m_disconnects.first().contains(QStringLiteral("Com Port#7 (%1)").arg(m_link)))
        << m_disconnects.first().toStdString();
    EXPECT_TRUE(m_disconnects.first().contains(QStringLiteral("unfinished scan 12")))
        << m_disconnects.first().toStdString();
    EXPECT_TRUE(m_ctl->framer().buffer().isEmpty());
    // With the link gone there is nothing to open, so no reconnection may be announced during this
    // time.
    runEvents(100);
    EXPECT_TRUE(m_reconnects.isEmpty());

    std::unique_ptr<PtyPair> again = plugIn();
    ASSERT_TRUE(waitUntil([&] { return !m_ctl->isPortDisconnected(); })) << "not opened again";
    EXPECT_TRUE(m_ctl->MSComm1().PortOpen());
    // The port is reopened under the link's name, although the node behind it is a new one.
    EXPECT_EQ(m_ctl->MSComm1().deviceName(), m_link);
    EXPECT_EQ(m_ctl->MSComm1().Settings(), QStringLiteral("9600,N,8,1"));
    EXPECT_EQ(m_ctl->MSComm1().RThreshold(), 1);
    EXPECT_EQ(m_ctl->trayStatus(), TrayStatus::Scanning);
    EXPECT_TRUE(m_ctl->disconnectedPort().isEmpty());
    ASSERT_EQ(m_reconnects.size(), 1);
    EXPECT_TRUE(m_reconnects.first().contains(QStringLiteral("connected again")))
        << m_reconnects.first().toStdString();

    // The scan sent now is typed once; nothing from before the loss comes back.
    ASSERT_TRUE(again->write("B2\r\n"));
    // The typed list is not cleared in this test, so A1 counts and the total is 2.
    ASSERT_TRUE(waitForTyped(2));
    runEvents(100);
    EXPECT_EQ(m_keys.sent(), QStringList({"A1", "B2"}));
    // The answer is read from the new pseudo-terminal; expectAcks would read the first one, which
    // is closed.
    EXPECT_EQ(again->read(1), kAck);
    EXPECT_EQ(again->readFor(100), QByteArray());
    EXPECT_EQ(m_disconnects.size(), 1);
    EXPECT_TRUE(m_problems.isEmpty()) << m_problems.join(u'|').toStdString();
    EXPECT_TRUE(m_prompter.shown().empty());

    // And once more: every plug-in cycle is the same.
    again->closeMaster();
    QFile::remove(m_link);
    ASSERT_TRUE(waitUntil([&] { return m_ctl->isPortDisconnected(); }));
    std::unique_ptr<PtyPair> third = plugIn();
    ASSERT_TRUE(waitUntil([&] { return !m_ctl->isPortDisconnected(); }));
    ASSERT_TRUE(third->write("C3\r\n"));
    ASSERT_TRUE(waitForTyped(3));
    EXPECT_EQ(m_keys.sent(), QStringList({"A1", "B2", "C3"}));
    // Two losses and two returns give one notice each, however many attempts were made in between.
    EXPECT_EQ(m_disconnects.size(), 2);
    EXPECT_EQ(m_reconnects.size(), 2);
}

TEST_F(ReconnectTest, StoppingEndsTheWaitAndNothingIsOpenedAfterwards) {
    // Short retries keep the test quick and let the later wait of 200 cover several of them.
    m_ctl->setReconnectTiming(20, 0);
    struct Case {
        const char* name;
        std::function<void(ScanController&)> stop;
        bool stateOff; // shutdown leaves the state as it was
    };
    const Case cases[] = {
        {"Stop button", [](ScanController& c) { c.cmdScan_Click(); }, true},
        {"tray Disable", [](ScanController& c) { c.ScanTog(false); }, true},
        {"a dialog opening",
         [this](ScanController& c) {
             m_prompter.expectMessage(QStringLiteral("Scanning must be stopped"),
                                      PromptAnswer::Yes);
             EXPECT_TRUE(c.StopBeforeDialog(true));
         },
         true},
        {"shutdown", [](ScanController& c) { c.shutdown(); }, false},
    };
    // Lives across the passes: the scanner plugged in at the end of one case is the one unplugged
    // in the next. It is empty in the first pass, where m_pty is the scanner.
    std::unique_ptr<PtyPair> plugged;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_reconnects.clear();
        start();
        if (plugged) {
            plugged->closeMaster();
            QFile::remove(m_link);
            ASSERT_TRUE(waitUntil([&] { return m_ctl->isPortDisconnected(); }));
        } else {
            unplug();
        }
        c.stop(*m_ctl);
        EXPECT_FALSE(m_ctl->isPortDisconnected());
        if (c.stateOff) {
            expectOffState();
        }

        // The scanner is brought back after the stop, so a retry still running would find a
        // working device and open it.
        plugged = plugIn();
        runEvents(200); // ten retries' worth
        EXPECT_FALSE(m_ctl->MSComm1().PortOpen());
        EXPECT_TRUE(m_reconnects.isEmpty());
        // After shutdown the controller still counts as scanning though its port is closed. One
        // click then turns it off, and the next case can start from the Off state.
        EXPECT_EQ(m_ctl->isScanning(), !c.stateOff);
        if (!c.stateOff) {
            m_ctl->cmdScan_Click(); // off, for the next case
        }
        EXPECT_FALSE(m_ctl->MSComm1().PortOpen());
    }
    EXPECT_TRUE(m_lost.isEmpty());
}

TEST_F(ReconnectTest, ADeviceBackButInUseIsReportedOnceAndOpenedWhenFreed) {
    m_ctl->setReconnectTiming(20, 0);
    start();
    unplug();
    // plugIn() is not used here because it makes the link at once, and the controller could then
    // open the device before the other program does.
    std::unique_ptr<PtyPair> again = std::make_unique<PtyPair>();
    ASSERT_TRUE(again->isOpen());
    // Another program has the new device before the link is made.
    auto holder = std::make_unique<SerialPort>();
    // Opens the slave by its own path, as the link does not exist yet and the mapping for COM7
    // leads nowhere.
    holder->openOn(again->slavePath());
    ASSERT_TRUE(again->linkSlaveAt(m_link));

    ASSERT_TRUE(waitUntil([&] { return !m_reopenFailures.isEmpty(); }));
    runEvents(200); // ten retries more, failing the same way
    ASSERT_EQ(m_reopenFailures.size(), 1) << m_reopenFailures.join(u'|').toStdString();
    EXPECT_TRUE(m_reopenFailures.first().contains(QStringLiteral("already in use")))
        << m_reopenFailures.first().toStdString();
    expectWaitingForTheScanner();
    EXPECT_TRUE(m_prompter.shown().empty());

    // Destroying the holder frees the device. No step by the user is needed: the retries have gone
    // on after the one report, and the next one succeeds.
    holder.reset();
    ASSERT_TRUE(waitUntil([&] { return !m_ctl->isPortDisconnected(); }));
    EXPECT_EQ(m_reconnects.size(), 1);
    ASSERT_TRUE(again->write("X\r\n"));
    ASSERT_TRUE(waitForTyped(1));
    EXPECT_EQ(m_keys.sent(), QStringList{"X"});
    EXPECT_EQ(again->read(1), kAck);
}

TEST_F(ReconnectTest, ScansWaitingForTheDatabaseKeepTheirPlaceThroughTheLoss) {
    addRow(QStringLiteral("A"), QStringLiteral("a1"), 1.0);
    start();
    ForeignLock lock(databaseFile());
    // Taken after start(), which needs to open the table itself; the lock keeps every reader out.
    ASSERT_TRUE(lock.hold());
    sendBatch("A\r\n");
    ASSERT_EQ(m_ctl->waitingScans(), QStringList{"A"});

    unplug();
    EXPECT_EQ(m_ctl->waitingScans(), QStringList{"A"});
    // Typed once the lock clears, scanner or not; its answer cannot reach a scanner that
    // is not there, and that is told.
    lock.release();
    ASSERT_TRUE(waitForTyped(1));
    EXPECT_EQ(m_keys.sent(), QStringList{"a1"});
    // Typing and answering are separate: the keys have gone out, and the failed acknowledgement is
    // reported without typing the scan again.
    ASSERT_TRUE(waitUntil([&] { return !m_problems.isEmpty(); }));
    EXPECT_TRUE(m_problems.first().contains(QStringLiteral("acknowledgement could not be sent")))
        << m_problems.first().toStdString();

    std::unique_ptr<PtyPair> again = plugIn();
    ASSERT_TRUE(waitUntil([&] { return !m_ctl->isPortDisconnected(); }));
    EXPECT_EQ(again->readFor(100), QByteArray()) << "an old answer reached the new line";
    ASSERT_TRUE(again->write("B\r\n"));
    ASSERT_TRUE(waitForTyped(2));
    EXPECT_EQ(m_keys.sent(), QStringList({"a1", "B"}));
    EXPECT_EQ(again->read(1), kAck);
}

TEST_F(ScanControllerTest, LockedDatabaseKeepsScansInOrderUntilTheLockClears) {
    // Each scan translates to a different value, so the typed list proves both the order and that
    // the table was consulted after the wait.
    addRow(QStringLiteral("A"), QStringLiteral("a1"), 1.0);
    addRow(QStringLiteral("B"), QStringLiteral("b1"), 1.0);
    addRow(QStringLiteral("C"), QStringLiteral("c1"), 1.0);
    addRow(QStringLiteral("D"), QStringLiteral("d1"), 1.0);
    start();
    ForeignLock lock(databaseFile());
    ASSERT_TRUE(lock.hold());

    // The window stays responsive: a timer keeps firing while the scans wait on the lock
    // (a lookup that waited out the lock on this thread would keep it from firing).
    int ticks = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start();
    for (const QByteArray& scan : {QByteArray("A\r\n"), QByteArray("B\r\n"), QByteArray("C\r\n")}) {
        sendBatch(scan);
    }
    ASSERT_TRUE(waitUntil([&] { return ticks >= 20; }));
    EXPECT_EQ(m_ctl->waitingScans(), QStringList({"A", "B", "C"}));
    EXPECT_TRUE(m_keys.sent().isEmpty());
    // The acknowledgement tells the scanner that its scan was typed, so none may go out while A, B
    // and C wait.
    EXPECT_EQ(m_pty.readFor(50), QByteArray()) << "a waiting scan was acknowledged";
    EXPECT_TRUE(m_problems.isEmpty()) << m_problems.join(u'|').toStdString();
    EXPECT_TRUE(m_ctl->isScanning());

    // Released; a scan arriving at once still goes behind those that waited.
    lock.release();
    // The lock is already free, so D could be looked up at once. It has to queue behind A, B and
    // C, or it would be typed first.
    sendBatch("D\r\n");
    ASSERT_TRUE(waitForTyped(4));
    EXPECT_EQ(m_keys.sent(), QStringList({"a1", "b1", "c1", "d1"}));
    expectAcks(4);
    EXPECT_TRUE(m_ctl->waitingScans().isEmpty());
    EXPECT_TRUE(m_problems.isEmpty()) << m_problems.join(u'|').toStdString();
    EXPECT_TRUE(m_prompter.shown().empty());
}

TEST_F(ScanControllerTest, ScansWaitingTooLongAreSkippedWithOneNotice) {
    struct Case {
        const char* name;
        int maxScans;
        int maxWaitMs;
        QList<QByteArray> scans;
        bool stop; // scanning is turned off while they wait
        QString why;
    };
    // With a bound of 2 the third scan goes over it, and the two before it are given up as well.
    // With a wait of 0 a single scan is over its time as soon as that is checked. In the third
    // case neither bound is reached, and turning scanning off ends the wait.
    const Case cases[] = {
        {"too many", 2, 60000, {"S1\r\n", "S2\r\n", "S3\r\n"}, false, "More than 2 scans"},
        {"too long", 100, 0, {"S1\r\n"}, false, "stayed locked"},
        {"scanning turned off", 100, 60000, {"S1\r\n", "S2\r\n"}, true, "turned off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_keys.recorder.clear();
        m_problems.clear();
        m_ctl->setWaitingBound(c.maxScans, c.maxWaitMs);
        start();
        // Taken anew in each pass after start(). It is released before the next scan, and the
        // destructor covers a pass that ends early.
        ForeignLock lock(databaseFile());
        ASSERT_TRUE(lock.hold());
        for (const QByteArray& scan : c.scans) {
            sendBatch(scan);
        }
        if (c.stop) {
            m_ctl->cmdScan_Click();
        }
        ASSERT_TRUE(waitUntil([&] { return !m_problems.isEmpty(); }));
        // Three retry intervals give a repeated notice the chance to appear before the count is
        // checked.
        runEvents(3 * DeferredScans::kLockRetryMs);
        ASSERT_EQ(m_problems.size(), 1) << m_problems.join(u'|').toStdString();
        const QString notice = m_problems.first();
        // One notice has to name each skipped scan; chopped(2) takes off the CR LF, so "S1\r\n" is
        // looked for as S1.
        for (const QByteArray& scan : c.scans) {
            EXPECT_TRUE(notice.contains(QString::fromLatin1(scan.chopped(2))))
                << notice.toStdString();
        }
        EXPECT_TRUE(notice.contains(c.why)) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QStringLiteral("Error # 3050"))) << notice.toStdString();
        EXPECT_TRUE(m_ctl->waitingScans().isEmpty());
        EXPECT_EQ(m_ctl->isScanning(), !c.stop);

        // Once the lock clears the skipped scans stay skipped; the next one is typed.
        lock.release();
        if (c.stop) {
            start();
        }
        sendBatch("S4\r\n");
        ASSERT_TRUE(waitForTyped(1));
        // S4 has no row and is typed as it came. Its single acknowledgement also shows that the
        // skipped scans were not answered late.
        EXPECT_EQ(m_keys.sent(), QStringList{"S4"});
        expectAcks(1);
        EXPECT_EQ(m_problems.size(), 1);
        EXPECT_TRUE(m_prompter.shown().empty());
        m_ctl->cmdScan_Click();
    }
}

TEST_F(ScanControllerTest, ReplacedDatabaseIsReadFromTheNextScan) {
    // A backup holds another translation of X; it is restored by renaming it over the
    // database while scanning is on.
    const QString backup = m_folder.filePath(QStringLiteral("backup.mdb"));
    // Copied before any row is added, so each file holds its own row for X and the typed value
    // tells which file was read.
    ASSERT_TRUE(QFile::copy(databaseFile(), backup));
    addRow(QStringLiteral("X"), QStringLiteral("old"), 1.0);
    addRow(QStringLiteral("X"), QStringLiteral("restored"), 1.0, backup);
    start();
    sendBatch("X\r\n");
    ASSERT_TRUE(waitForTyped(1));
    ASSERT_EQ(m_keys.sent(), QStringList{"old"});

    // std::rename replaces the existing file in one step, whereas QFile::rename refuses when the
    // target exists. A connection opened earlier would go on reading the old file, so the
    // controller has to notice that the path now leads to another one.
    ASSERT_EQ(std::rename(QFile::encodeName(backup).constData(),
                          QFile::encodeName(databaseFile()).constData()),
              0);
    sendBatch("X\r\n");
    ASSERT_TRUE(waitForTyped(2));
    EXPECT_EQ(m_keys.sent(), QStringList({"old", "restored"}));

    // Gone for a moment (deleted before a copy is put back): the scan is skipped with a
    // message naming the file, scanning goes on and the file put back is used.
    const QString moved = m_folder.filePath(QStringLiteral("moved.mdb"));
    ASSERT_TRUE(QFile::rename(databaseFile(), moved));
    sendBatch("X\r\n");
    ASSERT_TRUE(waitUntil([&] { return !m_problems.isEmpty(); }));
    EXPECT_TRUE(m_problems.first().contains(QStringLiteral("dbscan.mdb")))
        << m_problems.first().toStdString();
    EXPECT_TRUE(m_ctl->isScanning());
    ASSERT_TRUE(QFile::rename(moved, databaseFile()));
    sendBatch("X\r\n");
    ASSERT_TRUE(waitForTyped(3));
    EXPECT_EQ(m_keys.sent(), QStringList({"old", "restored", "restored"}));
    // Four scans were sent and three typed; the one skipped while the file was gone gets no
    // answer.
    expectAcks(3);
    EXPECT_EQ(m_problems.size(), 1);
    EXPECT_TRUE(m_prompter.shown().empty());
}

TEST_F(ScanControllerTest, ASharedFileGoneAsksAndCancelTypesFromTheLocalDatabase) {
    // The shared database on a "network share" that goes away while scanning: the scan
    // waits for the answer to DatabasePath's question. Retry while the file is still away
    // asks again; Cancel goes on with the local database, where the scan is typed once.
    const QString shared = m_folder.filePath(QStringLiteral("net/shared.mdb"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(shared).path()));
    // Copied before the rows are added, so X gives "shared" in one file and "local" in the other.
    ASSERT_TRUE(QFile::copy(databaseFile(), shared));
    addRow(QStringLiteral("X"), QStringLiteral("local"), 1.0);
    addRow(QStringLiteral("X"), QStringLiteral("shared"), 1.0, shared);
    AppSettingsRecord& s = appSettings();
    s.IsDBShared = true;
    s.SharedDataBase = shared;
    start();
    sendBatch("X\r\n");
    ASSERT_TRUE(waitForTyped(1));

    // Moved aside and not put back, so Retry cannot succeed and the question comes a second time.
    ASSERT_TRUE(QFile::rename(shared, shared + QStringLiteral(".away")));
    const QString question = QStringLiteral("Lost Connection to Shared Database\r\nAt ") + shared;
    // The answers are used in the order they are set: Retry for the first question, Cancel for the
    // second.
    m_prompter.expectMessage(question, PromptAnswer::Retry);
    m_prompter.expectMessage(question, PromptAnswer::Cancel);
    sendBatch("X\r\n");
    ASSERT_TRUE(waitForTyped(2)) << m_problems.join(u'|').toStdString();
    EXPECT_EQ(m_keys.sent(), QStringList({"shared", "local"}));
    expectAcks(2);
    EXPECT_EQ(m_prompter.messages().size(), 2);
    // Cancel also changes the setting, which s shows because it refers to the live record. Later
    // scans therefore use the local database without asking again.
    EXPECT_FALSE(s.IsDBShared);
    EXPECT_EQ(m_ctl->tableDatabase(), localDatabasePath());
    EXPECT_TRUE(m_problems.isEmpty()) << m_problems.join(u'|').toStdString();
    EXPECT_TRUE(m_ctl->isScanning());
}

} // namespace

// The real program under a private X server: start-up with the automatic start, scans from
// a pseudo-terminal typed into an xterm and acknowledged, the caption with its trailing
// blank, the single instance (also a second start during the splash), start-up with a
// missing or damaged database, and a system setting changed with the keyboard that is still
// there after a restart.
#include "AccessibilityBus.h"
#include "EventWait.h"
#include "FakeTrayManager.h"
#include "PortableProgram.h"
#include "ScanningRig.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

const QString kRunningCaption = QStringLiteral("^Velmora Translator $");
const QString kMessageCaption = QStringLiteral("^Velmora Translator$");
const QString kSplashCaption = QStringLiteral("^Starting$");
const QString kSetupCaption = QStringLiteral("^Velmora System Setup$");
const QString kScannerSetupCaption = QStringLiteral("^Velmora Scanner Setup$");
// What the running instance logs when it honours a second start.
const QByteArray kSecondStartHonoured = "A second start brought the main window forward";

class AppEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_rig.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_program.prepare(&error)) << error.toStdString();
        ASSERT_TRUE(m_pty.writeIni(m_program.folder(), 7));
        sql(QStringLiteral("UPDATE tblSettings SET autostart = -1, ComPort = '7', ACK = -1"));
        sql(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                           "VALUES ('111', 'Widget-A', 'A widget', 2)"));
    }

    void TearDown() override { m_program.killAll(); }

    void sql(const QString& text) {
        Database db = Database::open(m_program.databasePath());
        db.execute(text);
        db.close();
    }

    // Its messages go to the test's own output unless they are to be read (SeparateChannels).
    QProcess*
    startProgram(QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        QProcessEnvironment env = m_server.environment();
        if (m_accessibility) {
            env = m_accessibility->environment(env);
        }
        return m_program.start(env, channels);
    }

    // A scan as the scanner sends it; returns what the target window received up to Enter.
    QByteArray scan(const QByteArray& code) { return m_rig.scan(code + "\r\n"); }

    // "S&ettings" > "S&ystem" with the keyboard: Alt+E, and Y once the menu is up.
    QString openSystemSettings(const QProcess* program, const QString& main) const {
        return openSettings(program, main, QStringLiteral("y"), kSetupCaption);
    }

    // "S&ettings" > "S&canner" with the keyboard: Alt+E, and C once the menu is up.
    QString openScannerSetup(const QProcess* program, const QString& main) const {
        return openSettings(program, main, QStringLiteral("c"), kScannerSetupCaption);
    }

    QString openSettings(const QProcess* program, const QString& main, const QString& item,
                         const QString& caption) const {
        const int before = m_server.visibleWindowsOf(program->processId());
        m_server.keys({QStringLiteral("alt+e")}, main);
        EXPECT_TRUE(waitUntil(
            [&] { return m_server.visibleWindowsOf(program->processId()) > before; }, 10000))
            << "the Settings menu did not open";
        m_server.keys({item});
        return m_server.waitForWindow(caption);
    }

    bool holdsScannerPort(const QProcess* program) const { return m_rig.holdsPort(*program); }

    // The text on the X clipboard as a program pasting it would get it; empty when nobody
    // owns the clipboard or the owner does not answer.
    QString clipboardText() const {
        Display* d = XOpenDisplay(m_server.display().toLatin1().constData());
        if (d == nullptr) {
            return {};
        }
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(d, "ORVANE_PASTE", False);
        XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False),
                          XInternAtom(d, "UTF8_STRING", False), property, w, CurrentTime);
        XFlush(d);
        QString text;
        waitUntil(
            [&] {
                while (XPending(d) > 0) {
                    XEvent e;
                    XNextEvent(d, &e);
                    if (e.type != SelectionNotify) {
                        continue;
                    }
                    Atom type = 0;
                    int format = 0;
                    unsigned long count = 0;
                    unsigned long after = 0;
                    unsigned char* data = nullptr;
                    if (e.xselection.property != None &&
                        XGetWindowProperty(d, w, property, 0, 65536, False, AnyPropertyType, &type,
                                           &format, &count, &after, &data) == Success &&
                        data != nullptr) {
                        text = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                                 static_cast<qsizetype>(count));
                        XFree(data);
                    }
                    return true;
                }
                return false;
            },
            10000);
        XDestroyWindow(d, w);
        XCloseDisplay(d);
        return text;
    }

    QString storedAccounting() {
        Database db = Database::open(m_program.databasePath());
        Recordset rs = db.openRecordset(QStringLiteral("SELECT Accounting FROM tblSettings"));
        return rs.atEOF() ? QString() : rs.value(0).toString();
    }

    ScanningRig m_rig;
    XvfbServer& m_server = m_rig.x();
    PtyPair& m_pty = m_rig.port();
    PortableProgram m_program;
    // When set, programs start on it and show their controls to accessibility tools.
    std::unique_ptr<AccessibilityBus> m_accessibility;
};

TEST_F(AppEndToEnd, ScansAreTypedIntoTheFocusedWindowAndAcknowledged) {
    QProcess* program = startProgram();
    const QString main = m_server.waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty()) << "no window captioned \"Velmora Translator \"";
    EXPECT_EQ(m_server.windowName(main), "Velmora Translator ");
    EXPECT_TRUE(QDir(m_program.filePath(QStringLiteral("Exports"))).exists());

    QString error;
    ASSERT_TRUE(m_rig.startTarget(&error)) << error.toStdString();

    struct Case {
        QByteArray scanned;
        QByteArray typed;
    };
    // Found in the table: the return value; not found: the scan as it came.
    const std::vector<Case> cases = {
        {"111", "Widget-A"}, {"ABC-123", "ABC-123"}, {"111", "Widget-A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scanned.toStdString());
        EXPECT_EQ(scan(c.scanned), c.typed);
        EXPECT_EQ(m_pty.read(1, 5000), QByteArray("\x06"));
    }
    EXPECT_EQ(program->state(), QProcess::Running);
}

// The scanner test opened and started from the keyboard shows scans in its result boxes
// (read as a screen reader reads them) without typing them into the window that has the
// focus, and answers them as "Send Ack" says; closing the dialog frees the port, and
// scanning then types into that same window.
TEST_F(AppEndToEnd, TheScannerTestShowsScansWithoutTypingThemAndAnswersAsSendAckSays) {
    const QStringList missing = AccessibilityBus::missingTools();
    ASSERT_TRUE(missing.isEmpty()) << "missing programs: " << missing.join(u' ').toStdString()
                                   << " (scripts/install-deps.sh installs them)";
    m_accessibility = std::make_unique<AccessibilityBus>();
    QString busError;
    ASSERT_TRUE(m_accessibility->start(m_server.environment(), m_program.runtimePath(), &busError))
        << busError.toStdString();
    const QStringList boxes = {QStringLiteral("Scan Value:"), QStringLiteral("Return Value:"),
                               QStringLiteral("Scanner Appends:")};
    const QMap<QString, QString> shown = {
        {QStringLiteral("Scan Value:"), QStringLiteral("111")},
        {QStringLiteral("Return Value:"), QStringLiteral("Widget-A")},
        {QStringLiteral("Scanner Appends:"), QStringLiteral("<Ret>")}};
    for (const bool ack : {true, false}) {
        SCOPED_TRACE(ack ? "Send Ack on" : "Send Ack off");
        sql(QStringLiteral("UPDATE tblSettings SET autostart = 0, ACK = %1").arg(ack ? -1 : 0));
        QProcess* program = startProgram();
        const QString main = m_server.waitForWindow(kRunningCaption);
        ASSERT_FALSE(main.isEmpty());
        QString error;
        ASSERT_TRUE(m_rig.startTarget(&error)) << error.toStdString();

        const QString setup = openScannerSetup(program, main);
        ASSERT_FALSE(setup.isEmpty()) << "Alt+E, C did not open the scanner settings";
        EXPECT_FALSE(holdsScannerPort(program)) << "the port is open before the test";
        m_server.keys({QStringLiteral("alt+t")}, setup);
        ASSERT_TRUE(waitUntil([&] { return holdsScannerPort(program); }, 10000))
            << "Alt+T did not open the port";

        // The scan arrives while another window has the keyboard: were it typed, it would
        // land there.
        ASSERT_TRUE(m_rig.target().focus(&error)) << error.toStdString();
        ASSERT_TRUE(m_pty.write("111\r\n"));
        if (ack) {
            EXPECT_EQ(m_pty.read(1, 10000), QByteArray("\x06"));
        }
        QMap<QString, QString> read;
        EXPECT_TRUE(waitUntil(
            [&] {
                read = m_accessibility->texts(QStringLiteral("Velmora Scanner Setup"), boxes);
                return read == shown;
            },
            30000))
            << "the result boxes hold: " << QStringList(read.keys()).join(u'|').toStdString()
            << " = " << QStringList(read.values()).join(u'|').toStdString();
        EXPECT_EQ(m_pty.readFor(500), QByteArray()) << "more answers than scans";
        EXPECT_EQ(m_rig.target().received(), QByteArray()) << "the test typed the scan";
        EXPECT_EQ(program->state(), QProcess::Running);

        // "Cl&ose" ends the test and frees the port; the main window comes back, "&Start"
        // starts scanning, and a scan is typed into the window.
        m_server.keys({QStringLiteral("alt+o")}, setup);
        const QString back = m_server.waitForWindow(kRunningCaption);
        ASSERT_FALSE(back.isEmpty()) << "the main window did not come back";
        EXPECT_TRUE(waitUntil([&] { return !holdsScannerPort(program); }, 10000))
            << "closing the dialog left the port open";
        m_server.keys({QStringLiteral("alt+s")}, back);
        ASSERT_TRUE(waitUntil([&] { return holdsScannerPort(program); }, 10000))
            << "Alt+S did not start scanning";
        EXPECT_EQ(scan("111"), "Widget-A");
        if (ack) {
            EXPECT_EQ(m_pty.read(1, 5000), QByteArray("\x06"));
        }
        program->kill();
        program->waitForFinished(5000);
    }
}

TEST_F(AppEndToEnd, ASecondStartEndsAndTheFirstKeepsRunning) {
    QProcess* first = startProgram();
    ASSERT_FALSE(m_server.waitForWindow(kRunningCaption).isEmpty());

    QProcess* second = startProgram();
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(m_server.windows(kRunningCaption).size(), 1);

    // A crash leaves the lock and the socket behind; the next start is not blocked.
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(5000));
    QProcess* third = startProgram();
    ASSERT_FALSE(m_server.waitForWindow(kRunningCaption).isEmpty());
    EXPECT_EQ(third->state(), QProcess::Running);

    // It still scans: the port left open by the crashed process was released.
    QString error;
    ASSERT_TRUE(m_rig.startTarget(&error)) << error.toStdString();
    EXPECT_EQ(scan("111"), "Widget-A");
}

TEST_F(AppEndToEnd, ASecondStartBringsBackAWindowHiddenToTheTray) {
    FakeTrayManager tray;
    std::string error;
    ASSERT_TRUE(tray.start(m_server.display().toStdString(), &error)) << error;
    QProcess* first = startProgram();
    const QString main = m_server.waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty());
    // "H&ide" with the keyboard: Alt+I.
    m_server.keys({QStringLiteral("alt+i")}, main);
    ASSERT_TRUE(m_server.waitForNoWindow(kRunningCaption, 10000)) << "the window was not hidden";

    QProcess* second = startProgram();
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(m_server.waitForWindow(kRunningCaption, 10000).isEmpty()) << "not shown again";
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(AppEndToEnd, ASecondStartDuringTheSplashIsHonouredWhenTheMainWindowShows) {
    QProcess* first = startProgram(QProcess::SeparateChannels);
    ASSERT_FALSE(m_server.waitForWindow(kSplashCaption).isEmpty()) << "no splash";

    QProcess* second = startProgram();
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    if (!m_server.windows(kRunningCaption).isEmpty()) {
        GTEST_SKIP() << "the second start ended only after the main window showed";
    }

    const QString main = m_server.waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty()) << "no main window after the splash";
    QByteArray log;
    EXPECT_TRUE(waitUntil(
        [&] {
            log += first->readAllStandardError();
            return log.contains(kSecondStartHonoured);
        },
        10000))
        << "the second start was lost; the first logged: " << log.toStdString();
    EXPECT_TRUE(waitUntil([&] { return m_server.focusedWindow() == main; }, 10000))
        << "the main window did not come forward";
    EXPECT_TRUE(waitUntil([&] { return m_server.windows(kSplashCaption).isEmpty(); }, 10000))
        << "the splash stayed";
    EXPECT_EQ(m_server.windows(kRunningCaption).size(), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(AppEndToEnd, AMissingOrDamagedDatabaseIsReportedAndTheProgramRunsOn) {
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"missing", QByteArray()}, {"damaged", QByteArray(8192, '\x5a')}};
    for (const auto& [what, contents] : cases) {
        SCOPED_TRACE(what);
        const QString db = m_program.filePath(QStringLiteral("dbscan.mdb"));
        QFile::remove(db);
        if (!contents.isEmpty()) {
            QFile f(db);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        QProcess* program = startProgram();
        // The message box carries the program's title.
        const QString box = m_server.waitForWindow(kMessageCaption);
        ASSERT_FALSE(box.isEmpty()) << "no message box";
        EXPECT_EQ(program->state(), QProcess::Running);
        m_server.keys({QStringLiteral("Return")}, box);
        ASSERT_FALSE(m_server.waitForWindow(kRunningCaption).isEmpty())
            << "no main window after the box";
        QThread::msleep(300);
        EXPECT_EQ(program->state(), QProcess::Running);
        EXPECT_TRUE(m_server.windows(kMessageCaption).isEmpty());
        program->kill();
        program->waitForFinished(5000);
    }
}

TEST_F(AppEndToEnd, ASystemSettingSavedWithTheKeyboardIsThereAfterARestart) {
    sql(QStringLiteral("UPDATE tblSettings SET autostart = 0, Accounting = 'QuickBooks'"));
    QProcess* program = startProgram();
    QString main = m_server.waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty());
    QString setup = openSystemSettings(program, main);
    ASSERT_FALSE(setup.isEmpty()) << "Alt+E, Y did not open the system settings";

    // "&Accounting Systems:" names the box; its text, all selected, is typed over; "&Save"
    // stores it.
    m_server.keys({QStringLiteral("alt+a"), QStringLiteral("ctrl+a")}, setup);
    m_server.type(QStringLiteral("Peachtree"));
    // Return takes the name the box completed to and closes its completion list.
    m_server.keys({QStringLiteral("Return"), QStringLiteral("alt+s")}, setup);
    EXPECT_TRUE(waitUntil([&] { return storedAccounting() == QStringLiteral("Peachtree"); }, 10000))
        << "stored: " << storedAccounting().toStdString();
    // "Cl&ose" asks nothing after the save and brings the main window back; "E&xit" ends.
    m_server.keys({QStringLiteral("alt+o")}, setup);
    main = m_server.waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty()) << "the main window did not come back";
    EXPECT_TRUE(m_server.windows(kMessageCaption).isEmpty()) << "a question after the save";
    m_server.keys({QStringLiteral("alt+x")}, main);
    ASSERT_TRUE(program->waitForFinished(15000)) << "Alt+X did not end the program";

    program = startProgram();
    main = m_server.waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty());
    setup = openSystemSettings(program, main);
    ASSERT_FALSE(setup.isEmpty());
    // The accounting box as the user sees it: its text, selected and copied.
    m_server.keys({QStringLiteral("alt+a"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")},
                  setup);
    EXPECT_EQ(clipboardText(), QStringLiteral("Peachtree"));
    EXPECT_EQ(storedAccounting(), QStringLiteral("Peachtree"));
}

} // namespace

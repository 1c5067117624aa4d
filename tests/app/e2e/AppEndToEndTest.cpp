// The real program under a private X server: start-up with the automatic start, scans from
// a pseudo-terminal typed into an xterm and acknowledged, the caption with its trailing
// blank, the single instance (also a second start during the splash), start-up with a
// missing or damaged database, and a system setting changed with the keyboard that is still
// there after a restart.
#include "AccessibilityBus.h"
#include "EventWait.h"
#include "FakeTrayManager.h"
#include "PtyPair.h"
#include "TargetWindow.h"
#include "TempProgramFolder.h"
#include "XvfbServer.h"
#include "store/Database.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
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
        const QStringList missing = XvfbServer::missingTools();
        ASSERT_TRUE(missing.isEmpty()) << "missing programs: " << missing.join(u' ').toStdString();
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"orvane", "dbscan.mdb", "accsys.mdb", "CmdKeys.mdb"}) {
            const QString source = QStringLiteral(ORVANE_BIN_DIR "/") + QLatin1String(name);
            const QString target = m_dir.filePath(QLatin1String(name));
            ASSERT_TRUE(QFile::copy(source, target)) << name;
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        }
        ASSERT_TRUE(m_pty.isOpen()) << m_pty.errorText().toStdString();
        QFile ini(m_dir.filePath(QStringLiteral("transltr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("COM7=%1\r\n").arg(m_pty.slavePath()).toUtf8());
        ini.close();
        sql(QStringLiteral("UPDATE tblSettings SET autostart = -1, ComPort = '7', ACK = -1"));
        sql(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                           "VALUES ('111', 'Widget-A', 'A widget', 2)"));
    }

    void TearDown() override {
        for (auto& p : m_programs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    void sql(const QString& text) {
        Database db = Database::open(m_dir.filePath(QStringLiteral("dbscan.mdb")));
        db.execute(text);
        db.close();
    }

    // Its messages go to the test's own output unless they are to be read (SeparateChannels).
    QProcess*
    startProgram(QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = m_server.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The instance lock and socket live here and go with the test.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        if (m_accessibility) {
            env = m_accessibility->environment(env);
        }
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(channels);
        p->start(m_dir.filePath(QStringLiteral("orvane")), {});
        EXPECT_TRUE(p->waitForStarted(10000)) << p->errorString().toStdString();
        m_programs.push_back(std::move(p));
        return m_programs.back().get();
    }

    // Ids of the mapped windows whose name matches the regular expression.
    QStringList windows(const QString& nameRegex) const {
        QByteArray out;
        m_server.run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), nameRegex},
                     &out);
        return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    }

    QString waitForWindow(const QString& nameRegex, int timeoutMs = 20000) const {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QStringList ids = windows(nameRegex);
            if (!ids.isEmpty()) {
                return ids.first();
            }
            QThread::msleep(100);
        }
        return {};
    }

    QString focusedWindow() const {
        QByteArray out;
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &out);
        return QString::fromUtf8(out).trimmed();
    }

    QString windowName(const QString& id) const {
        QByteArray out;
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}, &out);
        if (out.endsWith('\n')) {
            out.chop(1);
        }
        return QString::fromUtf8(out);
    }

    // A scan as the scanner sends it; returns what the target window received up to Enter.
    QByteArray scan(TargetWindow& target, const QByteArray& code) {
        QString error;
        EXPECT_TRUE(target.focus(&error)) << error.toStdString();
        EXPECT_TRUE(m_pty.write(code + "\r\n"));
        bool timedOut = false;
        const QByteArray typed = target.takeUntil("\r", &timedOut, 15000);
        EXPECT_FALSE(timedOut) << "nothing typed for " << code.toStdString()
                               << "; pending: " << target.pending().toStdString();
        return typed;
    }

    void keys(const QString& window, const QStringList& strokes) const {
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
        for (const QString& stroke : strokes) {
            m_server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), stroke});
        }
    }

    int visibleWindowsOf(const QProcess* program) const {
        QByteArray out;
        m_server.run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(program->processId())},
                     &out);
        return static_cast<int>(QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts).size());
    }

    // "S&ettings" > "S&ystem" with the keyboard: Alt+E, and Y once the menu is up.
    QString openSystemSettings(const QProcess* program, const QString& main) const {
        const int before = visibleWindowsOf(program);
        keys(main, {QStringLiteral("alt+e")});
        EXPECT_TRUE(waitUntil([&] { return visibleWindowsOf(program) > before; }, 10000))
            << "the Settings menu did not open";
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("y")});
        return waitForWindow(kSetupCaption);
    }

    // "S&ettings" > "S&canner" with the keyboard: Alt+E, and C once the menu is up.
    QString openScannerSetup(const QProcess* program, const QString& main) const {
        const int before = visibleWindowsOf(program);
        keys(main, {QStringLiteral("alt+e")});
        EXPECT_TRUE(waitUntil([&] { return visibleWindowsOf(program) > before; }, 10000))
            << "the Settings menu did not open";
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("c")});
        return waitForWindow(kScannerSetupCaption);
    }

    // Whether the program has the scanner's device open (one of its descriptors leads there).
    bool holdsScannerPort(const QProcess* program) const {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(program->processId());
        const QString device = QFileInfo(m_pty.slavePath()).canonicalFilePath();
        for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == device) {
                return true;
            }
        }
        return false;
    }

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
        Database db = Database::open(m_dir.filePath(QStringLiteral("dbscan.mdb")));
        Recordset rs = db.openRecordset(QStringLiteral("SELECT Accounting FROM tblSettings"));
        return rs.atEOF() ? QString() : rs.value(0).toString();
    }

    XvfbServer m_server;
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime; // private (0700), as a session's runtime folder is
    PtyPair m_pty;
    std::vector<std::unique_ptr<QProcess>> m_programs;
    // When set, programs start on it and show their controls to accessibility tools.
    std::unique_ptr<AccessibilityBus> m_accessibility;
};

TEST_F(AppEndToEnd, ScansAreTypedIntoTheFocusedWindowAndAcknowledged) {
    QProcess* program = startProgram();
    const QString main = waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty()) << "no window captioned \"Velmora Translator \"";
    EXPECT_EQ(windowName(main), "Velmora Translator ");
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("Exports"))).exists());

    TargetWindow target(m_server);
    QString error;
    ASSERT_TRUE(target.start(&error)) << error.toStdString();

    struct Case {
        QByteArray scanned;
        QByteArray typed;
    };
    // Found in the table: the return value; not found: the scan as it came.
    const std::vector<Case> cases = {
        {"111", "Widget-A"}, {"ABC-123", "ABC-123"}, {"111", "Widget-A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scanned.toStdString());
        EXPECT_EQ(scan(target, c.scanned), c.typed);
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
    ASSERT_TRUE(m_accessibility->start(m_server.environment(), m_runtime.path(), &busError))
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
        const QString main = waitForWindow(kRunningCaption);
        ASSERT_FALSE(main.isEmpty());
        TargetWindow target(m_server);
        QString error;
        ASSERT_TRUE(target.start(&error)) << error.toStdString();

        const QString setup = openScannerSetup(program, main);
        ASSERT_FALSE(setup.isEmpty()) << "Alt+E, C did not open the scanner settings";
        EXPECT_FALSE(holdsScannerPort(program)) << "the port is open before the test";
        keys(setup, {QStringLiteral("alt+t")});
        ASSERT_TRUE(waitUntil([&] { return holdsScannerPort(program); }, 10000))
            << "Alt+T did not open the port";

        // The scan arrives while another window has the keyboard: were it typed, it would
        // land there.
        ASSERT_TRUE(target.focus(&error)) << error.toStdString();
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
        EXPECT_EQ(target.received(), QByteArray()) << "the test typed the scan";
        EXPECT_EQ(program->state(), QProcess::Running);

        // "Cl&ose" ends the test and frees the port; the main window comes back, "&Start"
        // starts scanning, and a scan is typed into the window.
        keys(setup, {QStringLiteral("alt+o")});
        const QString back = waitForWindow(kRunningCaption);
        ASSERT_FALSE(back.isEmpty()) << "the main window did not come back";
        EXPECT_TRUE(waitUntil([&] { return !holdsScannerPort(program); }, 10000))
            << "closing the dialog left the port open";
        keys(back, {QStringLiteral("alt+s")});
        ASSERT_TRUE(waitUntil([&] { return holdsScannerPort(program); }, 10000))
            << "Alt+S did not start scanning";
        EXPECT_EQ(scan(target, "111"), "Widget-A");
        if (ack) {
            EXPECT_EQ(m_pty.read(1, 5000), QByteArray("\x06"));
        }
        program->kill();
        program->waitForFinished(5000);
    }
}

TEST_F(AppEndToEnd, ASecondStartEndsAndTheFirstKeepsRunning) {
    QProcess* first = startProgram();
    ASSERT_FALSE(waitForWindow(kRunningCaption).isEmpty());

    QProcess* second = startProgram();
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(windows(kRunningCaption).size(), 1);

    // A crash leaves the lock and the socket behind; the next start is not blocked.
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(5000));
    QProcess* third = startProgram();
    ASSERT_FALSE(waitForWindow(kRunningCaption).isEmpty());
    EXPECT_EQ(third->state(), QProcess::Running);

    // It still scans: the port left open by the crashed process was released.
    TargetWindow target(m_server);
    QString error;
    ASSERT_TRUE(target.start(&error)) << error.toStdString();
    EXPECT_EQ(scan(target, "111"), "Widget-A");
}

TEST_F(AppEndToEnd, ASecondStartBringsBackAWindowHiddenToTheTray) {
    FakeTrayManager tray;
    std::string error;
    ASSERT_TRUE(tray.start(m_server.display().toStdString(), &error)) << error;
    QProcess* first = startProgram();
    const QString main = waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty());
    // "H&ide" with the keyboard: Alt+I.
    m_server.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), main});
    m_server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+i")});
    const QDeadlineTimer hidden(10000);
    while (!windows(kRunningCaption).isEmpty() && !hidden.hasExpired()) {
        QThread::msleep(100);
    }
    ASSERT_TRUE(windows(kRunningCaption).isEmpty()) << "the window was not hidden";

    QProcess* second = startProgram();
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(waitForWindow(kRunningCaption, 10000).isEmpty()) << "not shown again";
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(AppEndToEnd, ASecondStartDuringTheSplashIsHonouredWhenTheMainWindowShows) {
    QProcess* first = startProgram(QProcess::SeparateChannels);
    ASSERT_FALSE(waitForWindow(kSplashCaption).isEmpty()) << "no splash";

    QProcess* second = startProgram();
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    if (!windows(kRunningCaption).isEmpty()) {
        GTEST_SKIP() << "the second start ended only after the main window showed";
    }

    const QString main = waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty()) << "no main window after the splash";
    QByteArray log;
    EXPECT_TRUE(waitUntil(
        [&] {
            log += first->readAllStandardError();
            return log.contains(kSecondStartHonoured);
        },
        10000))
        << "the second start was lost; the first logged: " << log.toStdString();
    EXPECT_TRUE(waitUntil([&] { return focusedWindow() == main; }, 10000))
        << "the main window did not come forward";
    EXPECT_TRUE(waitUntil([&] { return windows(kSplashCaption).isEmpty(); }, 10000))
        << "the splash stayed";
    EXPECT_EQ(windows(kRunningCaption).size(), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(AppEndToEnd, AMissingOrDamagedDatabaseIsReportedAndTheProgramRunsOn) {
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"missing", QByteArray()}, {"damaged", QByteArray(8192, '\x5a')}};
    for (const auto& [what, contents] : cases) {
        SCOPED_TRACE(what);
        const QString db = m_dir.filePath(QStringLiteral("dbscan.mdb"));
        QFile::remove(db);
        if (!contents.isEmpty()) {
            QFile f(db);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        QProcess* program = startProgram();
        // The message box carries the program's title.
        const QString box = waitForWindow(kMessageCaption);
        ASSERT_FALSE(box.isEmpty()) << "no message box";
        EXPECT_EQ(program->state(), QProcess::Running);
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), box});
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_FALSE(waitForWindow(kRunningCaption).isEmpty()) << "no main window after the box";
        QThread::msleep(300);
        EXPECT_EQ(program->state(), QProcess::Running);
        EXPECT_TRUE(windows(kMessageCaption).isEmpty());
        program->kill();
        program->waitForFinished(5000);
    }
}

TEST_F(AppEndToEnd, ASystemSettingSavedWithTheKeyboardIsThereAfterARestart) {
    sql(QStringLiteral("UPDATE tblSettings SET autostart = 0, Accounting = 'QuickBooks'"));
    QProcess* program = startProgram();
    QString main = waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty());
    QString setup = openSystemSettings(program, main);
    ASSERT_FALSE(setup.isEmpty()) << "Alt+E, Y did not open the system settings";

    // "&Accounting Systems:" names the box; its text, all selected, is typed over; "&Save"
    // stores it.
    keys(setup, {QStringLiteral("alt+a"), QStringLiteral("ctrl+a")});
    m_server.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("Peachtree")});
    // Return takes the name the box completed to and closes its completion list.
    keys(setup, {QStringLiteral("Return"), QStringLiteral("alt+s")});
    EXPECT_TRUE(waitUntil([&] { return storedAccounting() == QStringLiteral("Peachtree"); }, 10000))
        << "stored: " << storedAccounting().toStdString();
    // "Cl&ose" asks nothing after the save and brings the main window back; "E&xit" ends.
    keys(setup, {QStringLiteral("alt+o")});
    main = waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty()) << "the main window did not come back";
    EXPECT_TRUE(windows(kMessageCaption).isEmpty()) << "a question after the save";
    keys(main, {QStringLiteral("alt+x")});
    ASSERT_TRUE(program->waitForFinished(15000)) << "Alt+X did not end the program";

    program = startProgram();
    main = waitForWindow(kRunningCaption);
    ASSERT_FALSE(main.isEmpty());
    setup = openSystemSettings(program, main);
    ASSERT_FALSE(setup.isEmpty());
    // The accounting box as the user sees it: its text, selected and copied.
    keys(setup, {QStringLiteral("alt+a"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    EXPECT_EQ(clipboardText(), QStringLiteral("Peachtree"));
    EXPECT_EQ(storedAccounting(), QStringLiteral("Peachtree"));
}

} // namespace

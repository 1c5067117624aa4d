// The command line of every program for users, run as a user runs it: --help and --version
// answer without a display, and orvane's options never reach a running instance;
// orvane --autostart=on|off writes and removes the autostart entry.
#include "EventWait.h"
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Starts the built programs as child processes, without a display and with a temporary home and
// runtime folder, and judges them by exit code, output and error text. SetUp prepares the
// environment that run() hands to each child, and a test may change it in between. While run()
// waits, it keeps this process's event loop going, because the last test holds a SingleInstance
// here that a child may have to reach.
const QString kBin = QStringLiteral(ORVANE_BIN_DIR);

// The build passes the names as one comma-separated text; skipping empty parts keeps a stray comma
// from becoming a program without a name.
QStringList userPrograms() {
    return QStringLiteral(ORVANE_USER_PROGRAMS).split(u',', Qt::SkipEmptyParts);
}

struct Outcome {
    // Stays -1 when the program could not be started, so it cannot be mistaken for any expected
    // exit code.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_runtime.isValid());
        // No display of any kind: a program that wanted one would fail to start.
        m_env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, since an inherited "offscreen" would hide a program that needs
        // a display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            m_env.remove(QLatin1String(name));
        }
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        // Set explicitly, because an inherited XDG_CONFIG_HOME would win over HOME and the
        // autostart entry would land in the tester's own settings.
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("cfg")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    }

    Outcome run(const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setProgram(QDir(kBin).filePath(program));
        p.setArguments(args);
        p.start();
        Outcome r;
        if (!p.waitForStarted(10000)) {
            ADD_FAILURE() << program.toStdString() << " did not start";
            return r;
        }
        // The event loop runs meanwhile, so that an instance of this process can answer.
        if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
            p.kill();
            p.waitForFinished(5000);
            ADD_FAILURE() << program.toStdString() << " did not end";
        }
        // The exit code has a meaning only after a normal exit; a crash, or the kill after the
        // time limit, is reported as -1.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // The cfg part must match the XDG_CONFIG_HOME set in SetUp.
    QString entryPath() const {
        return m_home.filePath(QStringLiteral("cfg/autostart/org.velmora.orvane.desktop"));
    }

    QTemporaryDir m_home;
    QTemporaryDir m_runtime; // private (0700), as a session's runtime folder is
    QProcessEnvironment m_env;
};

TEST_F(CommandLineTest, EveryProgramAnswersHelpAndVersionWithoutADisplay) {
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_TRUE(userPrograms().contains(QStringLiteral("orvane")));
    for (const QString& program : userPrograms()) {
        SCOPED_TRACE(program.toStdString());
        const Outcome version = run(program, {QStringLiteral("--version")});
        EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
        // The whole answer is one line that begins with the program's name and a space and ends
        // with a space and the version.
        EXPECT_TRUE(version.out.startsWith(program.toUtf8() + ' ')) << version.out.toStdString();
        EXPECT_TRUE(version.out.trimmed().endsWith(" " ORVANE_VERSION))
            << version.out.toStdString();
        EXPECT_EQ(version.out.count('\n'), 1);

        const Outcome help = run(program, {QStringLiteral("--help")});
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        // The output is lowered first, so "Usage:" matches as well.
        EXPECT_TRUE(help.out.toLower().contains("usage: " + program.toUtf8()))
            << help.out.toStdString();
        EXPECT_TRUE(help.out.contains("--version")) << help.out.toStdString();
    }
}

TEST_F(CommandLineTest, WrongArgumentsOfOrvaneAreRefusedWithoutStartingIt) {
    // Covers an unknown option, missing, empty and wrong values, and two contradicting ones. The
    // last case holds a valid --help beside a misspelt option, which shows that all arguments are
    // checked before one is acted on.
    const std::vector<QStringList> cases = {
        {QStringLiteral("--frobnicate")},
        {QStringLiteral("--autostart")},
        {QStringLiteral("--autostart=")},
        {QStringLiteral("--autostart=yes")},
        {QStringLiteral("--autostart=on"), QStringLiteral("--autostart=off")},
        {QStringLiteral("--help"), QStringLiteral("--verison")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const Outcome r = run(QStringLiteral("orvane"), args);
        // Status 2 stands for a wrong command line; a failure while carrying out a correct one
        // gives 1, as the autostart test shows.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains("Try 'orvane --help'.")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
}

TEST_F(CommandLineTest, AutostartOnWritesTheEntryForThisExecutableAndOffRemovesIt) {
    // Both spellings are accepted. The entry is not removed in between, so the second run also
    // shows that writing over an existing entry works.
    for (const QStringList& on :
         {QStringList{QStringLiteral("--autostart=on")},
          QStringList{QStringLiteral("--autostart"), QStringLiteral("on")}}) {
        const Outcome r = run(QStringLiteral("orvane"), on);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("now starts when you log in")) << r.out.toStdString();
        QFile entry(entryPath());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        const QByteArray exe =
            QFileInfo(QDir(kBin).filePath(QStringLiteral("orvane"))).canonicalFilePath().toUtf8();
        // The leading line break ties the match to a whole line; without it "Exec=" could also be
        // found inside "TryExec=". The path is quoted in Exec but plain in TryExec.
        EXPECT_TRUE(text.contains("\nExec=\"" + exe + "\"\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("\nTryExec=" + exe + "\n")) << text.toStdString();
    }
    for (int i = 0; i < 2; ++i) { // off twice: the second finds nothing to remove
        const Outcome r = run(QStringLiteral("orvane"), {QStringLiteral("--autostart=off")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(entryPath()));
    }

    // A file where the autostart folder should be: a clear message and status 1.
    ASSERT_TRUE(QDir(m_home.filePath(QStringLiteral("cfg/autostart"))).removeRecursively());
    // A plain file in the folder's place makes creating the folder fail whatever the user's rights
    // are, even for root.
    QFile blocker(m_home.filePath(QStringLiteral("cfg/autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Outcome r = run(QStringLiteral("orvane"), {QStringLiteral("--autostart=on")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith("orvane: Path/File access error: ")) << r.err.toStdString();
}

TEST_F(CommandLineTest, OptionsNeverReachARunningInstance) {
    // m_env reaches only the children. The instance below lives in this process, so its own
    // environment must name the same runtime folder for the two to meet.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    SingleInstance running(SingleInstance::keyFor(kBin));
    ASSERT_TRUE(running.claim());
    int requests = 0;
    QObject::connect(&running, &SingleInstance::showRequested, [&requests] { ++requests; });

    for (const QString& option :
         {QStringLiteral("--help"), QStringLiteral("--version"), QStringLiteral("--autostart=on"),
          QStringLiteral("--autostart=off"), QStringLiteral("--bad")}) {
        SCOPED_TRACE(option.toStdString());
        run(QStringLiteral("orvane"), {option});
        // A request that should not come cannot be waited for, so events run for a moment to let a
        // late one arrive before the count is checked.
        runEvents(200);
        EXPECT_EQ(requests, 0);
    }

    // The same check sees a plain start (offscreen, so it needs no display) reach it.
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The child hands its start over to the instance in this process and ends with 0. This proves
    // that the key and folder match, so the zeros above were not caused by two instances that
    // could never meet.
    const Outcome plain = run(QStringLiteral("orvane"), {});
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_TRUE(waitUntil([&] { return requests == 1; }, 5000));
}

} // namespace

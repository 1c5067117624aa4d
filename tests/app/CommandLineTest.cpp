// orvane's command line, run as a user runs it, where no display and no platform plugin can
// be had: its answers come before any application object that would need one, the toolkit's
// own options pass, and wrong arguments end it with exit status 2 before it starts.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(OrvaneCommandLine, AnswersAndRefusalsWithoutADisplay) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A program that made a GUI application object here would abort.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("cfg")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

    struct Case {
        QStringList args;
        int exitCode;
        const char* says; // on standard output for 0, else on standard error
    };
    const Case cases[] = {
        {{QStringLiteral("-h")}, 0, "Usage: orvane "},
        {{QStringLiteral("--version"), QStringLiteral("--")}, 0, "orvane (Velmora Translator) "},
        // The toolkit's options, with their value after a space or an =, are its own.
        {{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-style=fusion"),
          QStringLiteral("-reverse"), QStringLiteral("--help")},
         0,
         "Usage: orvane "},
        {{QStringLiteral("--autostart")}, 2, "orvane: --autostart needs a value\n"},
        {{QStringLiteral("--version=1")}, 2, "orvane: --version takes no value\n"},
        {{QStringLiteral("-x")}, 2, "orvane: unknown option -x\n"},
        {{QStringLiteral("file.txt")}, 2, "orvane: unexpected argument 'file.txt'\n"},
        {{QStringLiteral("--"), QStringLiteral("--help")},
         2,
         "orvane: unexpected argument '--help'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVANE_BIN_DIR "/orvane"), c.args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(5000);
            ADD_FAILURE() << "orvane did not end";
            continue;
        }
        ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QByteArray out = p.readAllStandardOutput();
        const QByteArray err = p.readAllStandardError();
        if (c.exitCode == 0) {
            EXPECT_TRUE(out.contains(c.says)) << out.toStdString();
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
            EXPECT_TRUE(err.endsWith("Try 'orvane --help'.\n")) << err.toStdString();
            EXPECT_EQ(out, "");
        }
    }
    // Nothing of the program's own was made.
    EXPECT_FALSE(QDir(home.filePath(QStringLiteral("data"))).exists());
}

} // namespace

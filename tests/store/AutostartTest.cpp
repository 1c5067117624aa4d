// The autostart entry: where it lives, how the executable's path is quoted in it, and
// writing and removing it.
#include "store/Autostart.h"
#include "ExpectAppError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sets an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, const QByteArray& value) : m_name(name) {
        m_had = qEnvironmentVariableIsSet(name);
        m_saved = qgetenv(name);
        qputenv(name, value);
    }
    ~EnvVar() {
        if (m_had) {
            qputenv(m_name, m_saved);
        } else {
            qunsetenv(m_name);
        }
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* m_name;
    QByteArray m_saved;
    bool m_had = false;
};

QString lineOf(const QString& text, const QString& key) {
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(key + u'=')) {
            return line.mid(key.size() + 1);
        }
    }
    return {};
}

TEST(AutostartTest, TheEntryLivesUnderTheConfigHomeOrItsDefault) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const EnvVar homeVar("HOME", QFile::encodeName(home.path()));
    const std::pair<QByteArray, QString> cases[] = {
        {"/cfg", QStringLiteral("/cfg/autostart/org.velmora.orvane.desktop")},
        {"/cfg/../other/", QStringLiteral("/other/autostart/org.velmora.orvane.desktop")},
        // Not absolute, or empty: the variable is ignored.
        {"relative/cfg",
         home.path() + QStringLiteral("/.config/autostart/org.velmora.orvane.desktop")},
        {"", home.path() + QStringLiteral("/.config/autostart/org.velmora.orvane.desktop")},
    };
    for (const auto& [value, expected] : cases) {
        const EnvVar config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(autostartEntryPath(), expected) << value.toStdString();
    }
}

TEST(AutostartTest, TheExecutablesPathIsQuotedAsDesktopEntriesRequire) {
    struct Case {
        QString path;
        QString exec;    // the Exec value as it stands in the file
        QString tryExec; // the TryExec value as it stands in the file
    };
    const Case cases[] = {
        {QStringLiteral("/usr/bin/orvane"), QStringLiteral("\"/usr/bin/orvane\""),
         QStringLiteral("/usr/bin/orvane")},
        {QStringLiteral("/home/a b/Velmora Translator/orvane"),
         QStringLiteral("\"/home/a b/Velmora Translator/orvane\""),
         QStringLiteral("/home/a b/Velmora Translator/orvane")},
        // Inside the quotes " ` $ \ take a backslash, which the file's own string escaping
        // then doubles; % is doubled so that it is no field code.
        {QStringLiteral("/opt/\"q\"/$HOME/`x`/100%/orvane"),
         QStringLiteral("\"/opt/\\\\\"q\\\\\"/\\\\$HOME/\\\\`x\\\\`/100%%/orvane\""),
         QStringLiteral("/opt/\"q\"/$HOME/`x`/100%/orvane")},
        {QStringLiteral("/opt/back\\slash/orvane"),
         QStringLiteral("\"/opt/back\\\\\\\\slash/orvane\""),
         QStringLiteral("/opt/back\\\\slash/orvane")},
        // A line break in a folder name cannot end the line early.
        {QStringLiteral("/opt/two\nlines/orvane"), QStringLiteral("\"/opt/two\\nlines/orvane\""),
         QStringLiteral("/opt/two\\nlines/orvane")},
    };
    for (const Case& c : cases) {
        const QString text = autostartEntryText(c.path);
        EXPECT_EQ(lineOf(text, QStringLiteral("Exec")), c.exec) << c.path.toStdString();
        EXPECT_EQ(lineOf(text, QStringLiteral("TryExec")), c.tryExec) << c.path.toStdString();
        EXPECT_EQ(text.count(u'\n'), 9) << "one line each: " << text.toStdString();
    }
}

TEST(AutostartTest, OnWritesTheEntryOffRemovesItAndBothMayBeRepeated) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const EnvVar configVar("XDG_CONFIG_HOME", QFile::encodeName(config.path() + "/new"));
    EXPECT_FALSE(isAutostartOn());
    setAutostart(true, QStringLiteral("/usr/bin/orvane"));
    setAutostart(true, QStringLiteral("/opt/bin/orvane")); // the newer place wins
    EXPECT_TRUE(isAutostartOn());
    QFile f(autostartEntryPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), autostartEntryText(QStringLiteral("/opt/bin/orvane")).toUtf8());
    f.close();
    setAutostart(false, QString());
    setAutostart(false, QString());
    EXPECT_FALSE(isAutostartOn());
    EXPECT_FALSE(QFile::exists(autostartEntryPath()));

    // A folder where the entry should be is reported, not removed.
    QDir().mkpath(autostartEntryPath());
    EXPECT_FALSE(isAutostartOn());
    EXPECT_EQ(expectAppError([] { setAutostart(false, QString()); }).number,
              ErrNo::kPathFileAccessError);
    EXPECT_EQ(expectAppError([] { setAutostart(true, QStringLiteral("/usr/bin/orvane")); }).number,
              ErrNo::kPathFileAccessError);
    EXPECT_TRUE(QFileInfo(autostartEntryPath()).isDir());
}

} // namespace

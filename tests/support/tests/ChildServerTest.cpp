// A child server that fails at start-up: start() says why with the end of the server's own
// log, nothing runs and the server's temporary folder is gone. The servers' programs are
// stand-ins found first on PATH that write a complaint and end; the temporary folders go
// to a folder of the test's own (TMPDIR), where what is left behind can be seen.
#include "SwayServer.h"
#include "XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedVariable() {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(ChildServer, AServerThatEndsAtStartUpIsReportedWithItsLogAndLeavesNothing) {
    struct Case {
        const char* program;
        std::function<std::unique_ptr<ChildServer>()> make;
        const char* why;
    };
    const Case cases[] = {
        {"Xvfb", [] { return std::make_unique<XvfbServer>(); },
         "Xvfb did not report a display number"},
        {"sway", [] { return std::make_unique<SwayServer>(); }, "sway ended at start-up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        if (QString::fromLatin1(c.program) == u"sway" &&
            !SwayServer::unavailableReason().isEmpty()) {
            continue; // the stand-in is run the way sway is, which needs setpriv under root
        }
        // Readable for the unprivileged user a server may run as.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther);
        const QString bin = root.filePath(QStringLiteral("bin"));
        const QString temp = root.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(temp));
        QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther);
        QFile standIn(bin + u'/' + QLatin1String(c.program));
        ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
        standIn.write("#!/bin/sh\necho \"fatal: no screens found\" >&2\nexit 1\n");
        standIn.close();
        standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                               QFile::ReadOther | QFile::ExeOther);
        const ScopedVariable path("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
        const ScopedVariable tmp("TMPDIR", QFile::encodeName(temp));

        const std::unique_ptr<ChildServer> server = c.make();
        QString error;
        EXPECT_FALSE(server->start(&error));
        EXPECT_FALSE(server->isRunning());
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("fatal: no screens found")))
            << error.toStdString();
        EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
            << "left behind";
    }
}

} // namespace

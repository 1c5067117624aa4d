// The single-instance lock: a lock held by a running instance makes a later start the
// second one; a lock that cannot be made at all must not keep the program from starting.
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Points the user's runtime folder (where the lock and the socket live) at a fresh folder
// for the length of a test.
class RuntimeFolder {
public:
    RuntimeFolder()
        : m_old(qgetenv("XDG_RUNTIME_DIR")),
          m_hadOld(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
    }
    ~RuntimeFolder() {
        if (m_hadOld) {
            qputenv("XDG_RUNTIME_DIR", m_old);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld;
};

QString freshKey() {
    return QStringLiteral("orvane-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

TEST(SingleInstanceTest, AHeldLockMakesTheSecondStart) {
    RuntimeFolder folder;
    const QString key = freshKey();
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
    SingleInstance second(key);
    EXPECT_FALSE(second.claim());
}

TEST(SingleInstanceTest, ALockThatCannotBeMadeDoesNotStopTheProgram) {
    RuntimeFolder folder;
    // A file stands where the lock's folder belongs: no lock can be made there.
    QFile blocker(QDir(folder.path()).filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SingleInstance only(QStringLiteral("blocked/") + freshKey());
    EXPECT_TRUE(only.claim());
}

} // namespace

// Who uses a database: the same file under any spelling, a symbolic or a hard link counts;
// another file does not; a use ends with its holder, also after a move.
#include "store/DatabaseUse.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(DatabaseUseTest, SameFileUnderAnyNameCountsOtherFilesDoNot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("dbscan.mdb"));
    const QString other = dir.filePath(QStringLiteral("accsys.mdb"));
    // Empty files are enough, since what matters is which file a name leads to and not what it
    // holds; the hard link made below needs an existing source.
    for (const QString& p : {db, other}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString symlink = dir.filePath(QStringLiteral("alias.mdb"));
    ASSERT_TRUE(QFile::link(db, symlink));
    const QString hardlink = dir.filePath(QStringLiteral("hard.mdb"));
    // QFile::link makes symbolic links on Unix, so the hard link takes the POSIX call, with both
    // paths in the file system's own encoding.
    ASSERT_EQ(::link(QFile::encodeName(db).constData(), QFile::encodeName(hardlink).constData()),
              0);

    // The use is registered under an awkward spelling: "sub" is not created here and the extension
    // is left out, so "sub/../dbscan" has to be resolved to dbscan.mdb before it can match the
    // names below.
    const DatabaseUse use(dir.filePath(QStringLiteral("sub/../dbscan")), QStringLiteral("table"));
    for (const QString& same : {db, symlink, hardlink, dir.filePath(QStringLiteral("./dbscan")),
                                dir.filePath(QStringLiteral("dbScan.MDB"))}) {
        EXPECT_EQ(databaseUsers(same), QStringList{QStringLiteral("table")}) << same.toStdString();
    }
    EXPECT_TRUE(databaseUsers(other).isEmpty());
    EXPECT_TRUE(databaseUsers(dir.filePath(QStringLiteral("missing.mdb"))).isEmpty());
}

TEST(DatabaseUseTest, ServerAddressesCompareAsAddressesNeverAsFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("dbscan.mdb"));
    {
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Where an address read as a relative path would lead: a link to the local file.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("postgresql:/srv")));
    ASSERT_TRUE(QFile::link(db, dir.filePath(QStringLiteral("postgresql:/srv/shop.mdb"))));
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    struct Case {
        const char* a;
        QString b;
        bool same;
    };
    // The pairs expected to match show that scheme alias, host case, the port 5432 given or left
    // out, and the user name make no difference. Another database name or port does, and
    // "a/../shop" is not shortened the way a file path would be.
    const QList<Case> cases = {
        {"postgresql://srv/shop", db, false},
        {"postgresql://srv/shop", QStringLiteral("postgresql:/srv/shop.mdb"), false},
        {"postgresql://srv/shop", QStringLiteral("postgres://SRV:5432/shop"), true},
        {"postgresql://clerk@srv/shop", QStringLiteral("postgresql://srv/shop"), true},
        {"postgresql://srv/shop", QStringLiteral("postgresql://srv/other"), false},
        {"postgresql://srv/shop", QStringLiteral("postgresql://srv:5433/shop"), false},
        {"postgresql://srv/a/../shop", QStringLiteral("postgresql://srv/shop"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b.toStdString());
        // Each pair is compared in both orders, so the answer may not depend on which side is the
        // address.
        EXPECT_EQ(sameDatabaseFile(QString::fromLatin1(c.a), c.b), c.same);
        EXPECT_EQ(sameDatabaseFile(c.b, QString::fromLatin1(c.a)), c.same);
    }
    {
        const DatabaseUse use(QStringLiteral("postgresql://srv/shop"), QStringLiteral("table"));
        EXPECT_TRUE(databaseUsers(db).isEmpty());
        EXPECT_EQ(databaseUsers(QStringLiteral("postgres://srv/shop")),
                  QStringList{QStringLiteral("table")});
    }
    // The current directory belongs to the whole process, so it is put back for later tests, and
    // before dir is destroyed and its directory removed.
    QDir::setCurrent(cwd);
}

TEST(DatabaseUseTest, UseEndsWithItsHolderAndSurvivesAMove) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("dbscan.mdb"));
    {
        DatabaseUse first(db, QStringLiteral("first"));
        const DatabaseUse second(db, QStringLiteral("second"));
        EXPECT_EQ(databaseUsers(db),
                  (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        // The moved-from holder must stop counting: the size stays 2, where a copied registration
        // would give 3.
        DatabaseUse moved(std::move(first));
        EXPECT_EQ(databaseUsers(db).size(), 2);
        // Assigning over a holder ends the use it had, so "first" disappears. "third" comes after
        // "second" because the list follows the order of registration.
        moved = DatabaseUse(db, QStringLiteral("third"));
        EXPECT_EQ(databaseUsers(db),
                  (QStringList{QStringLiteral("second"), QStringLiteral("third")}));
    }
    EXPECT_TRUE(databaseUsers(db).isEmpty());
}

} // namespace

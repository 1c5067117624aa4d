// A database file deleted, renamed, or replaced by another file while a connection holds it
// open: whatever would be committed would not be in the file the path names, so the work
// fails with the program's own message instead of reporting success, in either journal mode,
// and nothing is committed into the file that was moved away.
#include "ExpectAppError.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <sqlite3.h>

namespace {

QStringList values(const QString& path) {
    Database db = Database::open(path);
    Statement st = db.prepare(QStringLiteral("SELECT x FROM t ORDER BY rowid"));
    QStringList out;
    while (st.step()) {
        out << st.column(0).toString();
    }
    return out;
}

QString makeDatabase(const QDir& dir, const QString& name, const char* value) {
    const QString path = dir.filePath(name);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray sql =
        QByteArray("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('") + value + "');";
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    return path;
}

TEST(DatabaseMovedTest, WorkOnAFileNoLongerAtItsPathIsNeverCommitted) {
    enum class Move { Delete, RenameAway, RenameOver };
    struct Case {
        const char* what;
        Move move;
        bool wal;
        bool beforeFirstWrite; // else between the last write and the commit
    };
    const Case cases[] = {
        {"deleted, rollback journal, before writing", Move::Delete, false, true},
        {"deleted, rollback journal, before the commit", Move::Delete, false, false},
        {"deleted, write-ahead log, before the commit", Move::Delete, true, false},
        {"renamed, rollback journal, before writing", Move::RenameAway, false, true},
        {"renamed, rollback journal, before the commit", Move::RenameAway, false, false},
        {"renamed, write-ahead log, before writing", Move::RenameAway, true, true},
        {"renamed over, rollback journal, before writing", Move::RenameOver, false, true},
        {"renamed over, rollback journal, before the commit", Move::RenameOver, false, false},
        {"renamed over, write-ahead log, before the commit", Move::RenameOver, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QDir dir(tmp.path());
        const QString path = makeDatabase(dir, QStringLiteral("dbscan.mdb"), "old");
        const QString other = makeDatabase(dir, QStringLiteral("other.mdb"), "other");
        const QString away = dir.filePath(QStringLiteral("moved.mdb"));
        {
            Database db = Database::open(path);
            if (c.wal) {
                Statement mode = db.prepare(QStringLiteral("PRAGMA journal_mode=WAL"));
                ASSERT_TRUE(mode.step());
                ASSERT_EQ(mode.column(0).toString(), QStringLiteral("wal"));
            }
            const auto move = [&] {
                switch (c.move) {
                case Move::Delete:
                    ASSERT_TRUE(QFile::remove(path));
                    break;
                case Move::RenameAway:
                    ASSERT_TRUE(QFile::rename(path, away));
                    break;
                case Move::RenameOver:
                    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(),
                                          QFile::encodeName(path).constData()),
                              0);
                    break;
                }
            };
            const AppError e = expectAppError([&] {
                Database::Transaction tx(db);
                if (c.beforeFirstWrite) {
                    move();
                }
                db.execute(QStringLiteral("INSERT INTO t VALUES ('new')"));
                if (!c.beforeFirstWrite) {
                    move();
                }
                tx.commit();
            });
            EXPECT_EQ(e.number, ErrNo::kDatabaseNotFound);
            EXPECT_EQ(e.description,
                      QStringLiteral("The database '%1' was deleted, renamed or replaced by "
                                     "another file while in use: the changes are not stored in "
                                     "it.")
                          .arg(path));
        }
        if (c.move == Move::RenameAway) {
            EXPECT_EQ(values(away), QStringList{QStringLiteral("old")});
        } else if (c.move == Move::RenameOver) {
            EXPECT_EQ(values(path), QStringList{QStringLiteral("other")});
        }
    }
}

} // namespace

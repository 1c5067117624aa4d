// orvane-import whose database file is deleted, or replaced by another file, while it runs:
// a second process (the sqlite3 shell) holds a read lock so that the import has to wait for
// its own exclusive lock, the file is moved meanwhile, and the import must end with exit
// status 1 and the program's message instead of its counts, leaving the file now at the path
// as it was.
#include "TempProgramFolder.h"
#include "store/Database.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <sqlite3.h>

namespace {

const QString kImportTool = QStringLiteral(ORVANE_BIN_DIR "/orvane-import");

// Whether a new reader is turned away: another process holds or waits for the exclusive
// lock, as a writer does while it waits for the readers to finish.
bool readersTurnedAway(const QString& path) {
    sqlite3* db = nullptr;
    bool busy = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        busy = (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) &
                0xff) == SQLITE_BUSY;
    }
    sqlite3_close(db);
    return busy;
}

qlonglong entryCount(const QString& path) {
    Database db = Database::open(path);
    Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM tblScanReturn"));
    return st.step() ? st.column(0).toLongLong() : -1;
}

TEST(ImportMovedDatabaseTest, AnImportWhoseDatabaseIsMovedBeforeItsCommitFails) {
    struct Case {
        const char* what;
        bool replace; // another file renamed over it; else deleted
    };
    const Case cases[] = {{"deleted", false}, {"replaced by another file", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempProgramFolder folder;
        ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
        const QString db = folder.filePath(QStringLiteral("dbscan.mdb"));
        const QString copy = folder.filePath(QStringLiteral("copy.mdb"));
        ASSERT_TRUE(QFile::copy(db, copy));
        const qlonglong before = entryCount(copy);
        QByteArray csv;
        for (int i = 0; i < 500; ++i) {
            csv += "Item " + QByteArray::number(i) + ",S" + QByteArray::number(i) + "\r\n";
        }
        QFile items(folder.filePath(QStringLiteral("items.csv")));
        ASSERT_TRUE(items.open(QIODevice::WriteOnly));
        items.write(csv);
        items.close();

        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), {db});
        ASSERT_TRUE(holder.waitForStarted()) << "the sqlite3 shell is needed";
        holder.write("BEGIN;\nSELECT count(*) FROM tblScanReturn;\n");
        while (!holder.canReadLine()) {
            ASSERT_TRUE(holder.waitForReadyRead(60000)) << "the shell did not read the table";
        }

        QProcess import;
        import.start(kImportTool, {QStringLiteral("--folder"), folder.path(), items.fileName()});
        ASSERT_TRUE(import.waitForStarted());
        bool waiting = false;
        while (!waiting && !import.waitForFinished(2)) {
            waiting = readersTurnedAway(db);
        }
        ASSERT_TRUE(waiting) << "the import ended without waiting for its lock: "
                             << import.readAllStandardOutput().toStdString()
                             << import.readAllStandardError().toStdString();
        if (c.replace) {
            ASSERT_EQ(
                std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(db).constData()),
                0);
        } else {
            ASSERT_TRUE(QFile::remove(db));
        }
        holder.write("COMMIT;\n.quit\n");
        holder.closeWriteChannel();
        EXPECT_TRUE(holder.waitForFinished(60000));

        ASSERT_TRUE(import.waitForFinished(120000));
        const QString out = QString::fromUtf8(import.readAllStandardOutput());
        const QString err = QString::fromUtf8(import.readAllStandardError());
        EXPECT_EQ(import.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(import.exitCode(), 1) << out.toStdString();
        EXPECT_TRUE(out.isEmpty()) << "no counts: " << out.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("was deleted, renamed or replaced by another file "
                                                "while in use")))
            << err.toStdString();
        if (c.replace) {
            EXPECT_EQ(entryCount(db), before);
        }
    }
}

} // namespace

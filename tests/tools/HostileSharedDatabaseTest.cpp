// orvane-import with a shared database that holds objects the program did not create: the
// import is refused before anything is written, naming the first of them.
#include "HostileDatabase.h"
#include "TempProgramFolder.h"
#include "store/Database.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// A copy of the delivered database plays the shared file and gets the foreign objects; the local
// database is then pointed at it. Comparing the whole file before and after the import catches any
// write, by the import or by a trigger.
TEST(HostileSharedDatabaseTest, TheImportIsRefusedAndNoTriggerOfTheFileRuns) {
    TempProgramFolder folder;
    ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
    const QString shared = folder.filePath(QStringLiteral("shared.mdb"));
    ASSERT_TRUE(QFile::copy(folder.filePath(QStringLiteral("dbscan.mdb")), shared));
    // QFile::copy() takes over the permissions of its source, so write access is set before
    // objects are added.
    QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner);
    hostile::addObjects(shared);
    {
        // The block ends the statement and the connection before the import starts.
        Database local = Database::open(folder.filePath(QStringLiteral("dbscan.mdb")));
        Statement st = local.prepare(
            QStringLiteral("UPDATE tblSettings SET IsDBShared = -1, SharedDataBase = ?1"));
        st.bind(1, shared);
        st.step();
    }
    const QString csv = folder.filePath(QStringLiteral("items.csv"));
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first line is a valid new item, so an import that was not refused would have
        // something to insert.
        f.write("Widget,W-1,Blue widget\r\nno scan,\r\n");
    }
    QFile file(shared);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Taken after the foreign objects went in.
    const QByteArray before = file.readAll();
    file.close();

    QProcess import;
    import.start(QStringLiteral(ORVANE_BIN_DIR "/orvane-import"),
                 {QStringLiteral("--folder"), folder.path(), csv});
    ASSERT_TRUE(import.waitForFinished(120000));
    EXPECT_EQ(import.exitCode(), 1);
    const QString err = QString::fromUtf8(import.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("holds the trigger \"hostile_on_insert\", which this "
                                            "program did not create")))
        << err.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "nothing was written to the shared file";
}

} // namespace

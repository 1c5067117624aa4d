// A backup from elsewhere that holds triggers, a view, virtual tables and an index on an
// expression: the restore takes its rows and nothing else, and none of its triggers ever
// runs, neither during the restore's upgrade nor in a later import by orvane-import.
#include "HostileDatabase.h"
#include "MaintenanceFixture.h"
#include "store/ProgramSchemaCopy.h"

#include <QProcess>

namespace {

using A = PromptAnswer;

TEST_F(MaintenanceFixture, AHostileBackupIsRestoredWithoutItsObjectsAndNoneOfItsTriggersRuns) {
    QTemporaryDir elsewhere;
    const QString backup = elsewhere.filePath(QStringLiteral("hostile.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), backup));
    QFile::setPermissions(backup, QFile::ReadOwner | QFile::WriteOwner);
    // A pattern without the value: the restore's upgrade rewrites it, which fires the
    // backup's trigger on patterns wherever that trigger survived.
    hostile::exec(backup, "UPDATE tblAppendStr SET String = '<Tab>' WHERE Name = 'Value Only';"
                          "UPDATE tblSettings SET Append = '<RetVal><Tab>';");
    hostile::addObjects(backup);
    const QByteArray backupBytes = bytes(backup);

    prompts.expectOpenFile(backup)
        .expectMessage(QStringLiteral("Are you sure you want to replace"), A::Yes)
        .expectMessage(QStringLiteral("Finished restoring database from"), A::Ok);
    commands->mnuFileRestore();
    ASSERT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(bytes(backup), backupBytes) << "the backup is only read";
    {
        Database db = Database::open(dbPath());
        EXPECT_FALSE(firstForeignObject(db).has_value());
        Statement objects = db.prepareNative(QStringLiteral(
            "SELECT count(*) FROM sqlite_master WHERE name LIKE 'hostile%' ESCAPE '\\'"));
        objects.step();
        EXPECT_EQ(objects.column(0).toInt(), 0);
    }

    // A later import by another process, with a line it rejects (a row of tblImportErrors).
    const QString csv = folder.filePath(QStringLiteral("items.csv"));
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Widget,W-1,Blue widget\r\nno scan,\r\n");
    }
    QProcess import;
    import.start(QStringLiteral(ORVANE_BIN_DIR "/orvane-import"),
                 {QStringLiteral("--folder"), folder.path(), csv});
    ASSERT_TRUE(import.waitForFinished(120000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    EXPECT_EQ(import.readAllStandardOutput(),
              QByteArray("added 1, updated 0, deleted 0, rejected 1, excluded 0\n"));

    Database db = Database::open(dbPath());
    Statement st = db.prepareNative(QStringLiteral(
        "SELECT (SELECT Append || '|' || IsDBShared || '|' || SharedDataBase FROM tblSettings), "
        "(SELECT ReturnValue FROM tblScanReturn WHERE ScanValue = 'W-1'), "
        "(SELECT String FROM tblAppendStr WHERE Name = 'Value Only'), "
        "(SELECT count(*) FROM tblImportErrors)"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column(0).toString().toStdString(), "<RetVal><Tab>|0|");
    EXPECT_EQ(st.column(1).toString().toStdString(), "Widget");
    EXPECT_EQ(st.column(2).toString().toStdString(), "<RetVal><Tab>") << "the upgrade ran";
    EXPECT_EQ(st.column(3).toInt(), 1);
}

} // namespace

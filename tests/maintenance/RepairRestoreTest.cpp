// Repair of a damaged database, restore of a backup and the refusal of files that are not
// one, and the refusal of every command that needs the file to itself while another part
// of the program uses it.
#include "MaintenanceFixture.h"
#include "maintenance/MaintenanceRegistration.h"
#include "store/DatabaseUse.h"
#include "store/Schema.h"

#include <QRegularExpression>

namespace {

using A = PromptAnswer;

// Adds a way to damage the file and a count of the translation rows, which together let a test say
// how many rows a repair lost.
class RepairRestoreTest : public MaintenanceFixture {
public:
    // Overwrites one page in the middle of the file, inside the translation table.
    void damageAPage() {
        QFile f(dbPath());
        // ReadWrite keeps the content; WriteOnly by itself would truncate the file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        // Rounds the middle down to a multiple of 4096, so one whole page of that size is hit and
        // not parts of two. With 200704 bytes the middle is 100352, the remainder 2048 and the
        // offset 98304. The start of the file, with the SQLite header, stays intact.
        f.seek(size / 2 - (size / 2) % 4096);
        f.write(QByteArray(4096, '\x5a'));
    }

    long long translations(const QString& path) {
        Database db = Database::open(path);
        Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM tblScanReturn"));
        // The result needs no check, as count(*) without grouping gives one row even for an empty
        // table.
        st.step();
        return st.column(0).toLongLong();
    }
};

TEST_F(RepairRestoreTest, RepairSavesEveryReadableRowAndKeepsTheDamagedFile) {
    // Counted before the damage, since a count over a broken table cannot be relied on.
    const long long rows = translations(dbPath());
    damageAPage();
    // Guards the test itself: if the overwritten page did not matter, there would be nothing to
    // repair and the checks below would prove nothing.
    ASSERT_NE(integrity(dbPath()), QStringLiteral("ok"));
    const QByteArray damaged = bytes(dbPath());
    prompts.expectMessage(QStringLiteral("Are you sure you want to repair"), A::Yes)
        .expectMessage(QStringLiteral("damaged rows could not be read"), A::Ok)
        .expectMessage(QStringLiteral("Would you like to compact"), A::Yes)
        .expectMessage(QStringLiteral("Finished repairing and compacting database!"), A::Ok);
    commands->mnuFileRepair();
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(integrity(dbPath()), QStringLiteral("ok"));
    const long long kept = translations(dbPath());
    // How many rows the lost page held depends on the layout, so the result is held between
    // bounds: some rows must be gone, but a single page must not cost half the table.
    EXPECT_GT(kept, rows / 2);
    EXPECT_LT(kept, rows);
    // Index 1 is the second message, the one about damaged rows, and it must open with the exact
    // loss. With 1000 rows before and 970 kept it has to start with "30 "; the space keeps 300
    // from passing.
    EXPECT_TRUE(prompts.messages()[1].startsWith(QString::number(rows - kept) + u' '))
        << prompts.messages()[1].toStdString();
    EXPECT_EQ(bytes(folder.filePath(QStringLiteral("dbscandamaged.mdb"))), damaged);
    EXPECT_EQ(dump(backPath()), dump(dbPath()))
        << "the working copy stays after repair and compact";
    // A second repair finds nothing to do and changes nothing.
    const QByteArray repaired = bytes(dbPath());
    // Nothing is damaged any more, so no message about lost rows is scripted, and with No to
    // compacting no finishing message follows.
    prompts.expectMessage(QStringLiteral("Are you sure you want to repair"), A::Yes)
        .expectMessage(QStringLiteral("Would you like to compact"), A::No);
    commands->mnuFileRepair();
    EXPECT_EQ(bytes(dbPath()), repaired);
}

TEST_F(RepairRestoreTest, RepairOfAFileThatIsNoDatabaseChangesNothing) {
    {
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // An SQLite file starts with a fixed header text. These bytes do not match it, so the
        // engine rejects the file as a whole and there are no rows to save.
        f.write(QByteArray(8192, '\x01'));
    }
    const QByteArray before = bytes(dbPath());
    prompts.expectMessage(QStringLiteral("Are you sure you want to repair"), A::Yes)
        .expectMessage(QStringLiteral("cannot be repaired"), A::Ok);
    commands->mnuFileRepair();
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(bytes(dbPath()), before);
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
}

TEST_F(RepairRestoreTest, RestoreReplacesTheDatabaseAndKeepsTheOldOne) {
    startScanning();
    QTemporaryDir elsewhere;
    const QString backup = elsewhere.filePath(QStringLiteral("friday.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), backup));
    // The backup is cut down to the single row A1, so a count of 1 after the restore shows that
    // the rows came from it.
    sql(QStringLiteral("DELETE FROM tblScanReturn"), backup);
    sql(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue) VALUES ('A1', 'B1')"),
        backup);
    // An older backup still lacks Unit and a pattern without <RetVal>: the restored copy is
    // brought up to date as at start-up.
    sql(QStringLiteral("ALTER TABLE tblPreview DROP COLUMN Unit"), backup);
    sql(QStringLiteral("UPDATE tblAppendStr SET String = '<RET>' WHERE Name = 'Value Only'"),
        backup);
    // Both are taken when the backup is complete and before the command runs: the bytes show that
    // the upgrade worked on a copy, the rows are what the kept database must hold.
    const QByteArray backupBytes = bytes(backup);
    const QStringList current = dump(dbPath());

    // The stop question comes before the file dialog, and the backup's full path appears in both
    // the question and the finishing message.
    prompts.expectMessage(kStopQuestion, A::Yes)
        .expectOpenFile(backup)
        .expectMessage(QStringLiteral("Are you sure you want to replace your database file with "
                                      "the backup ") +
                           backup,
                       A::Yes)
        .expectMessage(QStringLiteral("Finished restoring database from ") + backup, A::Ok);
    commands->mnuFileRestore();
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(translations(dbPath()), 1);
    // The replaced database is kept under a name of its own with the date and time, and
    // the message names it.
    const QStringList kept =
        QDir(folder.path())
            .entryList({QStringLiteral("dbscan-before-restore-*")}, QDir::Files | QDir::Hidden);
    // An ASSERT, because first() on an empty list below would not be valid.
    ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
    // The anchors and fixed digit counts refuse a name with anything added, such as the ending of
    // a temporary file.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^dbscan-before-restore-\\d{8}-\\d{6}\\.mdb$"))
                    .match(kept.first())
                    .hasMatch())
        << kept.first().toStdString();
    const QString safety = folder.filePath(kept.first());
    // The message shows the path with the platform's own separators, so the expected path is
    // converted first.
    EXPECT_TRUE(prompts.messages().back().contains(QDir::toNativeSeparators(safety)));
    EXPECT_EQ(dump(safety), current) << "the replaced database is kept";
    EXPECT_EQ(bytes(backup), backupBytes) << "the backup is only read";
    {
        Database db = Database::open(dbPath());
        EXPECT_TRUE(FieldExists(db, QStringLiteral("tblPreview"), QStringLiteral("Unit")));
        Statement st =
            db.prepare(QStringLiteral("SELECT String FROM tblAppendStr WHERE Name = 'Value Only'"));
        ASSERT_TRUE(st.step());
        // The upgrade puts <RetVal> in front and keeps the rest, so '<RET>' becomes
        // '<RetVal><RET>'.
        EXPECT_EQ(st.column(0).toString(), QStringLiteral("<RetVal><RET>"));
    }
    // Scanning resumes after a success, which is why the stop question comes up again for each of
    // the three commands below.
    EXPECT_TRUE(scan->isScanning());
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());

    // Compaction, a backup compacted first, a repair with compaction and the clean-up of
    // work files all leave it alone.
    QTemporaryDir later;
    prompts.expectMessage(kStopQuestion, A::Yes)
        .expectMessage(QStringLiteral("Are you sure you want to compact"), A::Yes)
        .expectMessage(QStringLiteral("Finished compacting"), A::Ok)
        .expectMessage(kStopQuestion, A::Yes)
        .expectSaveFile(later.filePath(QStringLiteral("monday.mdb")))
        .expectMessage(QStringLiteral("Would you like to compact"), A::Yes)
        .expectMessage(QStringLiteral("Finished backing up"), A::Ok)
        .expectMessage(kStopQuestion, A::Yes)
        .expectMessage(QStringLiteral("Are you sure you want to repair"), A::Yes)
        .expectMessage(QStringLiteral("Would you like to compact"), A::Yes)
        .expectMessage(QStringLiteral("Finished repairing"), A::Ok);
    // The three commands run back to back against one script, so an extra or missing message in
    // one of them upsets the answers of the next.
    commands->mnuFileCompact();
    commands->mnuFileBackup();
    commands->mnuFileRepair();
    // Called directly, because a clean-up that took the safety copy for a work file would delete
    // the user's replaced data.
    removeStaleMaintenanceFiles();
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(dump(safety), current);
}

TEST_F(RepairRestoreTest, RestoreRefusesFilesThatAreNotABackup) {
    QTemporaryDir elsewhere;
    // Named like a database, so it is the content and not the ending that has to give it away.
    const QString text = elsewhere.filePath(QStringLiteral("notes.mdb"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ScanValue,ReturnValue\n1,2\n");
    }
    const QString foreign = elsewhere.filePath(QStringLiteral("foreign.mdb"));
    // This copy and the next are sound databases that lack one thing each, so the reason shown can
    // be traced to that one change.
    ASSERT_TRUE(QFile::copy(dbPath(), foreign));
    sql(QStringLiteral("DROP TABLE tblSettings"), foreign);
    const QString oldColumns = elsewhere.filePath(QStringLiteral("old.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), oldColumns));
    sql(QStringLiteral("ALTER TABLE tblScanReturn DROP COLUMN Descrip"), oldColumns);
    const QString empty = elsewhere.filePath(QStringLiteral("empty.mdb"));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. SQLite takes a file of no bytes for an empty database, so the reason expected
    // below is a missing table and not an unrecognized format.
    QFile(empty).open(QIODevice::WriteOnly);

    struct Case {
        QString file;
        QString why;
    };
    const QByteArray before = bytes(dbPath());
    // The last entry chooses the live database as its own backup.
    for (const Case& c :
         {Case{text, QStringLiteral("Unrecognized database format")},
          Case{foreign, QStringLiteral("it has no table 'tblSettings'")},
          Case{oldColumns, QStringLiteral("the table 'tblScanReturn' has no field 'Descrip'")},
          Case{empty, QStringLiteral("it has no table 'tblScanReturn'")},
          Case{dbPath(), QStringLiteral("is the database in use itself")}}) {
        SCOPED_TRACE(c.file.toStdString());
        // The refusal follows the dialog directly; the question about replacing is not scripted,
        // so a bad file must be found out before the user is asked.
        prompts.expectOpenFile(c.file).expectMessage(c.why, A::Ok);
        commands->mnuFileRestore();
        EXPECT_EQ(prompts.pending(), 0u);
        EXPECT_EQ(bytes(dbPath()), before);
        EXPECT_TRUE(leftovers(folder.path()).isEmpty());
    }
    // Cancel in the dialog, and No to the question: nothing happens.
    prompts.expectOpenFile(std::nullopt);
    commands->mnuFileRestore();
    // A file that would pass the checks, so that it is the answer No alone that stops the restore.
    ASSERT_TRUE(QFile::copy(dbPath(), elsewhere.filePath(QStringLiteral("good.mdb"))));
    prompts.expectOpenFile(elsewhere.filePath(QStringLiteral("good.mdb")))
        .expectMessage(QStringLiteral("Are you sure you want to replace"), A::No);
    commands->mnuFileRestore();
    EXPECT_EQ(bytes(dbPath()), before);
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
}

TEST_F(RepairRestoreTest, RestoreWorksWhenTheDatabaseIsGone) {
    QTemporaryDir elsewhere;
    const QString backup = elsewhere.filePath(QStringLiteral("backup.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), backup));
    // Read from the backup, since the database itself is removed next. With no old database left
    // to keep, the command must still ask the same question and finish.
    const QStringList data = dump(backup);
    ASSERT_TRUE(QFile::remove(dbPath()));
    prompts.expectOpenFile(backup)
        .expectMessage(QStringLiteral("Are you sure you want to replace"), A::Yes)
        .expectMessage(QStringLiteral("Finished restoring database from"), A::Ok);
    commands->mnuFileRestore();
    EXPECT_EQ(dump(dbPath()), data);
    EXPECT_FALSE(QFileInfo::exists(backPath()));
}

// A window holding the database: nothing is asked or touched, and the message names it.
TEST_F(RepairRestoreTest, RefusedWhileAnotherPartOfTheProgramUsesTheDatabase) {
    // Scanning is on so that the loop below can tell a refusal before the stop question from one
    // after it.
    startScanning();
    QTemporaryDir elsewhere;
    const QString backup = elsewhere.filePath(QStringLiteral("backup.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), backup));
    const QByteArray before = bytes(dbPath());
    // Registered under another spelling of the same path.
    const DatabaseUse table(folder.path() + QStringLiteral("/./dbscan"),
                            QStringLiteral("the Translation Table window"));
    const DatabaseUse preview(dbPath(), QStringLiteral("the preview"));
    // Both users are named in one message, which works only if the two spellings of the path are
    // taken for the same file.
    const QString named = QStringLiteral("is in use by the Translation Table window and the "
                                         "preview. Close them and try again.");
    // Pointers to member functions let one loop run the three commands that are refused outright.
    // mnuFileBackup is left out, as it is refused only when asked to compact first.
    for (auto command : {&MaintenanceCommands::mnuFileCompact, &MaintenanceCommands::mnuFileRepair,
                         &MaintenanceCommands::mnuFileRestore}) {
        prompts.expectMessage(named, A::Ok);
        ((*commands).*command)();
        EXPECT_EQ(prompts.pending(), 0u);
        EXPECT_TRUE(scan->isScanning()) << "refused before the stop guard";
    }
    // A backup copies through the engine beside other users; compacting first is refused.
    prompts.expectMessage(kStopQuestion, A::Yes)
        .expectSaveFile(backup)
        .expectMessage(QStringLiteral("Would you like to compact"), A::Yes)
        .expectMessage(named, A::Ok);
    // Here the stop question and the dialog do come first, because the need for sole use of the
    // database is not known until the compact question is answered Yes.
    commands->mnuFileBackup();
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(bytes(dbPath()), before);
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
}

} // namespace

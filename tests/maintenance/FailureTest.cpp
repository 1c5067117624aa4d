// A failure at each step of compaction, backup, repair and restore: the failure's
// description alone is shown, the database stays as it was (or, once the checked copy has
// taken its place, holds the same data), no work file is left behind, and scanning stays
// off.
#include "DiskFaults.h"
#include "MaintenanceFixture.h"

namespace {

using A = PromptAnswer;

// Backup and BackupAfterCompact both run mnuFileBackup and differ just in the answer to the
// compact question. RepairAndCompact is mnuFileRepair with that same question answered Yes.
enum class Command { Compact, RepairAndCompact, Backup, BackupAfterCompact, Restore };

// op is compared with the names that FailingFiles passes to hit(), and at counts the calls of that
// one operation from 1: "vacuumInto" with 2 lets the first copy through and fails the second. A
// misspelt op matches nothing, so the command would run to its end without the injected failure.
struct StepCase {
    const char* name;
    Command command;
    const char* op;
    int at;
    bool afterReplace; // the checked copy already stands in the database's place
};

class FailureTest : public MaintenanceFixture, public ::testing::WithParamInterface<StepCase> {
public:
    // Runs the command with every question answered Yes (No to compacting before a plain
    // backup); the failure takes the place of the finishing message.
    void runFailing(Command command, const QString& target, const QString& failure) {
        // The answers are queued before the command is called, in the order in which it asks. The
        // stop question of a running scan comes ahead of them all, so the test body queues it
        // before it calls this method.
        switch (command) {
        case Command::Compact:
            prompts.expectMessage(QStringLiteral("Are you sure you want to compact"), A::Yes);
            prompts.expectMessage(failure, A::Ok);
            commands->mnuFileCompact();
            break;
        case Command::RepairAndCompact:
            prompts.expectMessage(QStringLiteral("Are you sure you want to repair"), A::Yes)
                .expectMessage(QStringLiteral("Would you like to compact"), A::Yes);
            prompts.expectMessage(failure, A::Ok);
            commands->mnuFileRepair();
            break;
        case Command::Backup:
        case Command::BackupAfterCompact:
            // The save dialog comes before the compact question, so the target is chosen before
            // anything is compacted.
            prompts.expectSaveFile(target).expectMessage(
                QStringLiteral("Would you like to compact"),
                command == Command::Backup ? A::No : A::Yes);
            prompts.expectMessage(failure, A::Ok);
            commands->mnuFileBackup();
            break;
        case Command::Restore:
            // Here target is the file to read, which the open dialog hands back; a restore has no
            // compact question.
            prompts.expectOpenFile(target).expectMessage(QStringLiteral("Are you sure you want to "
                                                                        "replace"),
                                                         A::Yes);
            prompts.expectMessage(failure, A::Ok);
            commands->mnuFileRestore();
            break;
        }
    }
};

TEST_P(FailureTest, LeavesTheDatabaseAsItWas) {
    const StepCase& c = GetParam();
    // Scanning has to be on before the command runs, or the later check that it stays off would
    // prove nothing.
    startScanning();
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("backup.mdb"));
    // For a restore target is the backup to read, for a backup it is the file to be overwritten.
    // The emptied table with its one new row sets the backup apart from the database, so a restore
    // that took effect in spite of the failure would show in dump().
    if (c.command == Command::Restore) {
        ASSERT_TRUE(QFile::copy(dbPath(), target));
        sql(QStringLiteral("DELETE FROM tblManual"), target);
        sql(QStringLiteral("INSERT INTO tblManual VALUES ('restored', 'yes')"), target);
    } else {
        // The test just compares the bytes of this file, so it need not be a database.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the older backup");
    }
    const QByteArray oldTarget = bytes(target);
    // Two pictures of the database: the bytes, for failures before the replacement, and the rows,
    // which must match after it as well. A rebuilt file may differ in its bytes and still hold the
    // same data.
    const QByteArray before = bytes(dbPath());
    const QStringList data = dump(dbPath());
    // Armed after the setup, which works through QFile and Database and not through files. No
    // counted call is used up, so at = 1 means the first call the command itself makes.
    files.failOp = QString::fromLatin1(c.op);
    files.failAt = c.at;
    files.description = QStringLiteral("Injected: the disk is full.");

    prompts.expectMessage(kStopQuestion, A::Yes);
    runFailing(c.command, target, files.description);
    EXPECT_EQ(prompts.pending(), 0u) << "the failure ends the command at once";
    // The failure's description alone, without number or icon.
    const ScriptedPrompter::Shown& last = prompts.shown().back();
    EXPECT_EQ(last.text, files.description);
    EXPECT_EQ(last.icon, PromptIcon::None);
    EXPECT_EQ(last.buttons, PromptButtons::Ok);

    EXPECT_FALSE(scan->isScanning()) << "scanning is not started again after a failure";
    EXPECT_EQ(integrity(dbPath()), QStringLiteral("ok"));
    EXPECT_EQ(dump(dbPath()), data);
    // Once a rebuilt copy has taken the place its bytes may differ, so the rows compared above
    // have to do. The same flag switches off the byte check of the older backup further down.
    if (!c.afterReplace) {
        EXPECT_EQ(bytes(dbPath()), before) << "untouched";
    }
    QStringList left = leftovers(folder.path());
    // A repair with compaction keeps its working copy once the replacement is done, and
    // leftovers() lists that copy by its prefix. Before the replacement the copy still counts as
    // left behind, so it is taken off the list in the later case alone.
    if (c.command == Command::RepairAndCompact && c.afterReplace) {
        left.removeAll(QStringLiteral("dbscanback.mdb"));
    }
    if (c.command == Command::Restore) {
        // Nothing took the database's place, so no copy of it is kept either.
        EXPECT_TRUE(QDir(folder.path())
                        .entryList({QStringLiteral("dbscan-before-restore-*")}, QDir::Files)
                        .isEmpty());
        EXPECT_EQ(bytes(target), oldTarget) << "the backup is only read";
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    const bool backup = c.command == Command::Backup || c.command == Command::BackupAfterCompact;
    // In BackupRename, for example, replace() throws before the real replacement is tried, so
    // target must still read "the older backup".
    if (backup && !c.afterReplace) {
        EXPECT_EQ(bytes(target), oldTarget) << "the older backup stays until the copy is complete";
    }
    // The backup's folder is searched too, as a work file may stand beside its target. The name
    // backup.mdb itself fits none of the patterns in leftovers().
    EXPECT_TRUE(leftovers(elsewhere.path()).isEmpty())
        << leftovers(elsewhere.path()).join(u' ').toStdString();
}

// The counts depend on how many calls a command makes. BackupAfterCompact runs vacuumInto once to
// compact and once more for the backup, so 2 hits the backup's copy when the compacted database is
// already in place, hence true. A command that gains or loses a call moves the failure to another
// step, and at has to follow. The names become part of the test names, so they must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailureTest,
    ::testing::Values(
        StepCase{"CompactCopy", Command::Compact, "vacuumInto", 1, false},
        StepCase{"CompactSync", Command::Compact, "syncFile", 1, false},
        StepCase{"CompactRename", Command::Compact, "replace", 1, false},
        StepCase{"CompactFolderSync", Command::Compact, "syncFolder", 1, true},
        StepCase{"RepairCompactKeepCopy", Command::RepairAndCompact, "makeTempFile", 1, false},
        StepCase{"RepairCompactKeep", Command::RepairAndCompact, "copyFile", 1, false},
        StepCase{"RepairCompactKeepSync", Command::RepairAndCompact, "syncFile", 2, false},
        StepCase{"RepairCompactRename", Command::RepairAndCompact, "replace", 1, false},
        StepCase{"RepairCompactFolderSync", Command::RepairAndCompact, "syncFolder", 1, true},
        StepCase{"BackupPlace", Command::Backup, "makeTempFile", 1, false},
        StepCase{"BackupCopy", Command::Backup, "vacuumInto", 1, false},
        StepCase{"BackupSync", Command::Backup, "syncFile", 1, false},
        StepCase{"BackupRename", Command::Backup, "replace", 1, false},
        StepCase{"BackupFolderSync", Command::Backup, "syncFolder", 1, true},
        StepCase{"BackupAfterCompactCopy", Command::BackupAfterCompact, "vacuumInto", 2, true},
        StepCase{"BackupAfterCompactRename", Command::BackupAfterCompact, "replace", 2, true},
        StepCase{"RestoreCopy", Command::Restore, "copyProgramRows", 1, false},
        StepCase{"RestoreSync", Command::Restore, "syncFile", 1, false},
        StepCase{"RestoreKeep", Command::Restore, "linkOrCopy", 1, false},
        StepCase{"RestoreKeepMode", Command::Restore, "copyMode", 1, false},
        StepCase{"RestoreRename", Command::Restore, "replace", 1, false}),
    [](const ::testing::TestParamInfo<StepCase>& p) { return std::string(p.param.name); });

} // namespace

namespace {

// A copy that the engine made but that lacks a row (a medium that lost a write) is caught
// by the check and never takes the database's place or the older backup's.
TEST_F(MaintenanceFixture, ASpoiledCopyIsNeverUsed) {
    // The hook deletes through the engine, so the spoiled copy is a sound database and an
    // integrity check would pass it. Comparing row counts with the source finds the loss: 3 rows
    // instead of 4.
    files.afterVacuum = [this](const QString& copy) {
        sql(QStringLiteral("DELETE FROM tblAppendStr WHERE Name = 'Value Only'"), copy);
    };
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("backup.mdb"));
    {
        // The inner scope closes the file, which writes the text out before the command or bytes()
        // reads it.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the older backup");
    }
    const QByteArray before = bytes(dbPath());
    // One script for two commands: the first two messages belong to the compaction, the rest to
    // the backup. The hook stays set, so the backup's copy is spoiled as well. Scanning was not
    // started, so no stop question is due.
    prompts.expectMessage(QStringLiteral("Are you sure you want to compact"), PromptAnswer::Yes)
        .expectMessage(QStringLiteral("the table 'tblAppendStr' holds 3 rows instead of 4"),
                       PromptAnswer::Ok)
        .expectSaveFile(target)
        .expectMessage(QStringLiteral("Would you like to compact"), PromptAnswer::No)
        .expectMessage(QStringLiteral("failed its check"), PromptAnswer::Ok);
    commands->mnuFileCompact();
    commands->mnuFileBackup();
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(bytes(dbPath()), before);
    EXPECT_EQ(bytes(target), QByteArray("the older backup"));
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
    EXPECT_TRUE(leftovers(elsewhere.path()).isEmpty());
}

} // namespace

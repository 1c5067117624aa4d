// Real disk faults: a full disk and a read-only folder, for every command. The
// user hears why, and the database and an older backup stay as they were.
#include "DiskFaults.h"
#include "MaintenanceFixture.h"

namespace {

using A = PromptAnswer;

class DiskFaultTest : public MaintenanceFixture {};

TEST_F(DiskFaultTest, FullDisk) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("backup.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), target));
    // Added after the copy, so the database and the older backup differ. A backup or restore that
    // went through in spite of the fault would then show in the byte comparisons.
    sql(QStringLiteral("INSERT INTO tblManual VALUES ('new', 'row')"));
    const QByteArray oldTarget = bytes(target);
    const QByteArray before = bytes(dbPath());
    {
        // Lives only for the four commands; the block ends before the files are compared.
        FileSizeLimit full;
        if (!full.active()) {
            GTEST_SKIP() << "the file size limit cannot be set here";
        }
        // The fault comes after the Yes, and its message takes the place of the "Finished" one.
        prompts.expectMessage(QStringLiteral("Are you sure you want to compact"), A::Yes)
            .expectMessage(QStringLiteral("is full"), A::Ok);
        commands->mnuFileCompact();
        prompts.expectSaveFile(target)
            .expectMessage(QStringLiteral("Would you like to compact"), A::No)
            .expectMessage(QStringLiteral("is full"), A::Ok);
        commands->mnuFileBackup();
        // Repair is answered Yes to compacting too, so that it goes on to the step that rewrites
        // the database.
        prompts.expectMessage(QStringLiteral("Are you sure you want to repair"), A::Yes)
            .expectMessage(QStringLiteral("Would you like to compact"), A::Yes)
            .expectMessage(QStringLiteral("is full"), A::Ok);
        commands->mnuFileRepair();
        // The disk that is full is the database's, not the backup's.
        prompts.expectOpenFile(target)
            .expectMessage(QStringLiteral("Are you sure you want to replace"), A::Yes)
            .expectMessage(QStringLiteral("The disk holding '%1' is full")
                               .arg(QDir::toNativeSeparators(folder.path())),
                           A::Ok);
        // The backup is only read here and lies in another folder, so a message that named its
        // folder would not match.
        commands->mnuFileRestore();
    }
    // One check for all four commands: each answer was used, so each fault was reported.
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(bytes(dbPath()), before);
    EXPECT_EQ(bytes(target), oldTarget);
    EXPECT_TRUE(leftovers(folder.path()).isEmpty())
        << leftovers(folder.path()).join(u' ').toStdString();
    EXPECT_TRUE(leftovers(elsewhere.path()).isEmpty());
}

TEST_F(DiskFaultTest, ReadOnlyFolders) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("backup.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), target));
    const QByteArray oldTarget = bytes(target);
    const QByteArray before = bytes(dbPath());
    {
        // The two blocks make one folder read-only at a time: first the backup's, then the
        // database's.
        ReadOnlyFolder readOnly(elsewhere.path());
        if (!readOnly.active()) {
            // Permissions do not bind root, for example. The skip leaves the whole test, so the
            // second block needs no check of its own.
            GTEST_SKIP() << "folder permissions do not hold here";
        }
        // The target already exists, yet the message expected is about creating a file: a backup
        // needs a new file in the folder even when it replaces an old one.
        prompts.expectSaveFile(target)
            .expectMessage(QStringLiteral("Would you like to compact"), A::No)
            .expectMessage(QStringLiteral("Could not create a file in the folder"), A::Ok);
        commands->mnuFileBackup();
    }
    {
        ReadOnlyFolder readOnly(folder.path());
        // Compact fails on its working copy, and the message names that file.
        prompts.expectMessage(QStringLiteral("Are you sure you want to compact"), A::Yes)
            .expectMessage(QStringLiteral("dbscanback.mdb"), A::Ok);
        commands->mnuFileCompact();
        // Restore reads from the backup's folder but has to create its file in the database's
        // folder, which is the read-only one now.
        prompts.expectOpenFile(target)
            .expectMessage(QStringLiteral("Are you sure you want to replace"), A::Yes)
            .expectMessage(QStringLiteral("Could not create a file in the folder"), A::Ok);
        commands->mnuFileRestore();
    }
    EXPECT_EQ(prompts.pending(), 0u);
    // Both files must be unchanged to the byte after the three failed commands.
    EXPECT_EQ(bytes(dbPath()), before);
    EXPECT_EQ(bytes(target), oldTarget);
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
}

} // namespace

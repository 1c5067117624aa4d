// The files maintenance leaves: work files of a run cut short are removed by the next
// command and at start-up unless a running program holds them; new backups get the
// user's usual permissions and a replaced database keeps those it had.
#include "MaintenanceFixture.h"
#include "maintenance/MaintenanceRegistration.h"

#include <QScopeGuard>

#include <sys/stat.h>

namespace {

using A = PromptAnswer;

// Checks what maintenance does to the files around a database, using real files in the fixture's
// folder. One test plants work files and unrelated files, runs the start-up cleaning or a command,
// and looks at which names survive; a second MaintenanceFiles object holds one work file
// meanwhile. The other follows permission bits through backup, compaction and restore. Both script
// their prompts before the commands that use them.
class WorkFilesTest : public MaintenanceFixture {
public:
    // Creates the file or overwrites it with 4096 bytes. The ASSERT needs a void function, and
    // when it fails it leaves only this helper, not the calling test.
    static void write(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'w'));
    }
    // The mask drops the file type and keeps the permission bits: a regular file's 0100640 becomes
    // 0640. A file that can't be read gives 0, which matches none of the modes expected below.
    static unsigned modeOf(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
};

TEST_F(WorkFilesTest, StaleWorkFilesGoHeldOnesStay) {
    const QStringList stale = {
        QStringLiteral(".backup.part.Ab12Cd"),
        QStringLiteral(".backup.part.Ab12Cd-journal"),
        QStringLiteral(".dbscan.mdb.restore.x1y2z3"),
        QStringLiteral(".dbscan.mdb.Qw3rty"),
        QStringLiteral(".dbscan.mdb.repair.a1.repair"),
        QStringLiteral(".dbscanback.mdb.Zx9Yw8"),
    };
    // Near misses that have to stay: a kept copy without the leading dot, a dot file of another
    // kind, and a name with ".backup.part." in the middle instead of at the start.
    const QStringList others = {QStringLiteral("dbscan-before-restore-20260101-120000.mdb"),
                                QStringLiteral(".config"), QStringLiteral("notes.backup.part.1")};
    // Another run (here another file layer, as another program would be) is still working.
    MaintenanceFiles running;
    // `running` outlives the loop below, so it holds this file through all three cases.
    const QString held = running.makeTempFile(folder.path(), QStringLiteral(".backup.part."));
    // The journal beside a held file belongs to it and has to survive as well, although only the
    // main file was made through `running`.
    write(held + QStringLiteral("-journal"));

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    for (const Case& c : {
             Case{"start-up", [] { removeStaleMaintenanceFiles(); }},
             Case{"compact",
                  [this] {
                      prompts
                          .expectMessage(QStringLiteral("Are you sure you want to compact"), A::Yes)
                          .expectMessage(QStringLiteral("Finished compacting"), A::Ok);
                      commands->mnuFileCompact();
                  }},
             Case{"backup into the same folder",
                  [this] {
                      // The backup goes into the folder with the planted files, so cleaning the
                      // target's folder covers them.
                      prompts.expectSaveFile(folder.filePath(QStringLiteral("copy.mdb")))
                          .expectMessage(QStringLiteral("Would you like to compact"), A::No)
                          .expectMessage(QStringLiteral("Finished backing up"), A::Ok);
                      commands->mnuFileBackup();
                  }},
         }) {
        SCOPED_TRACE(c.name);
        // Planted afresh for each case, because the case before has removed the stale ones; each
        // has to do its own cleaning.
        for (const QString& name : stale + others) {
            write(folder.filePath(name));
        }
        c.run();
        EXPECT_EQ(prompts.pending(), 0u);
        for (const QString& name : stale) {
            EXPECT_FALSE(QFileInfo::exists(folder.filePath(name))) << name.toStdString();
        }
        for (const QString& name : others) {
            EXPECT_TRUE(QFileInfo::exists(folder.filePath(name))) << name.toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(held));
        EXPECT_TRUE(QFileInfo::exists(held + QStringLiteral("-journal")));
    }
    // Let go, the same file is stale too.
    running.remove(held);
    // Same name as before: the one difference is that `running` no longer holds it.
    write(held);
    removeStaleMaintenanceFiles();
    EXPECT_FALSE(QFileInfo::exists(held));
    EXPECT_FALSE(QFileInfo::exists(held + QStringLiteral("-journal")));
}

TEST_F(WorkFilesTest, PermissionsOfNewAndReplacedFiles) {
    // With this mask a new file asked for as 0666 gets 0666 & ~027 = 0640. The mask belongs to the
    // whole process, so the guard puts it back even when an ASSERT leaves the test early.
    const mode_t savedMask = ::umask(027);
    const auto restoreMask = qScopeGuard([savedMask] { ::umask(savedMask); });
    // 0664 has bits that the mask would clear, so a database recreated with default permissions
    // would show up as 0640.
    ASSERT_EQ(::chmod(QFile::encodeName(dbPath()).constData(), 0664), 0);
    QTemporaryDir elsewhere;
    const QString fresh = elsewhere.filePath(QStringLiteral("fresh.mdb"));
    const QString older = elsewhere.filePath(QStringLiteral("older.mdb"));
    write(older);
    // 0604 lets others read but not the group, which can't be mistaken for the 0640 of a new file.
    ASSERT_EQ(::chmod(QFile::encodeName(older).constData(), 0604), 0);

    prompts.expectSaveFile(fresh)
        .expectMessage(QStringLiteral("Would you like to compact"), A::Yes)
        .expectMessage(QStringLiteral("Finished backing up"), A::Ok)
        .expectSaveFile(older)
        .expectMessage(QStringLiteral("Would you like to compact"), A::No)
        .expectMessage(QStringLiteral("Finished backing up"), A::Ok);
    commands->mnuFileBackup();
    EXPECT_EQ(modeOf(fresh), 0640u) << "a new file as the user's umask makes it";
    EXPECT_EQ(modeOf(dbPath()), 0664u) << "compacted first";
    // Uses the second half of the script: this save goes over `older`, with No to compacting.
    commands->mnuFileBackup();
    EXPECT_EQ(modeOf(older), 0604u) << "a replaced backup keeps its permissions";

    // A third value, unlike the earlier 0664 and unlike the 0640 of `fresh`. After the restore it
    // shows that the mode comes from the replaced database and not from the backup.
    ASSERT_EQ(::chmod(QFile::encodeName(dbPath()).constData(), 0660), 0);
    prompts.expectMessage(QStringLiteral("Are you sure you want to compact"), A::Yes)
        .expectMessage(QStringLiteral("Finished compacting"), A::Ok)
        .expectOpenFile(fresh)
        .expectMessage(QStringLiteral("Are you sure you want to replace"), A::Yes)
        .expectMessage(QStringLiteral("Finished restoring"), A::Ok);
    commands->mnuFileCompact();
    EXPECT_EQ(modeOf(dbPath()), 0660u);
    commands->mnuFileRestore();
    EXPECT_EQ(modeOf(dbPath()), 0660u);
    EXPECT_EQ(prompts.pending(), 0u);
}

} // namespace

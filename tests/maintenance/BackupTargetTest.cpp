// Backup refuses every database the program uses as its target, however the path is
// spelt, and leaves it as it was.
#include "MaintenanceFixture.h"
#include "store/ProgramFolder.h"

#include <unistd.h>

namespace {

using A = PromptAnswer;

class BackupTargetTest : public MaintenanceFixture {};

TEST_F(BackupTargetTest, EveryDatabaseOfTheProgramIsRefused) {
    QTemporaryDir network;
    const QString shared = network.filePath(QStringLiteral("shared.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), shared));
    // While sharing is on, the shared file counts as one of the program's databases; the end of
    // the test turns it off again.
    appSettings().IsDBShared = true;
    appSettings().SharedDataBase = shared;
    const QString accsys = programFolder() + QStringLiteral("/accsys.mdb");
    const QString cmdKeys = programFolder() + QStringLiteral("/CmdKeys.mdb");
    QTemporaryDir elsewhere;
    const QString link = elsewhere.filePath(QStringLiteral("link.mdb"));
    // QFile::link makes a symbolic link here, which resolving the path sees through.
    ASSERT_TRUE(QFile::link(accsys, link));
    const QString hardLink = elsewhere.filePath(QStringLiteral("hard.mdb"));
    ASSERT_TRUE(QFile::link(cmdKeys, elsewhere.filePath(QStringLiteral("soft.mdb"))));
    // A hard link is a second name for the same file. Resolving the path does not reveal that, so
    // the file's identity has to be compared.
    ASSERT_EQ(
        ::link(QFile::encodeName(shared).constData(), QFile::encodeName(hardLink).constData()), 0);

    struct Case {
        QString target;
        QString file; // the database it names
        QString why;
    };
    const QString uses = QStringLiteral("which this program uses; a backup cannot replace it");
    // Each target is another spelling of the file beside it. If the network folder is /tmp/x, its
    // dotted case reads /tmp/x/../x/shared.mdb, which is /tmp/x/shared.mdb. The last case is the
    // local database and has a message of its own.
    for (const Case& c : {
             Case{accsys, accsys, uses},
             Case{cmdKeys, cmdKeys, uses},
             Case{shared, shared, uses},
             Case{link, accsys, uses},
             Case{elsewhere.filePath(QStringLiteral("soft.mdb")), cmdKeys, uses},
             Case{hardLink, shared, uses},
             Case{network.path() + QStringLiteral("/../") + QFileInfo(network.path()).fileName() +
                      QStringLiteral("/shared.mdb"),
                  shared, uses},
             Case{programFolder() + QStringLiteral("/./sub/../accsys.mdb"), accsys, uses},
             Case{folder.path() + QStringLiteral("/./dbscan.mdb"), dbPath(),
                  QStringLiteral("is the database in use itself")},
         }) {
        SCOPED_TRACE(c.target.toStdString());
        const QByteArray before = bytes(c.file);
        // The refusal follows the dialog directly, with no question about compacting in between.
        prompts.expectSaveFile(c.target).expectMessage(c.why, A::Ok);
        commands->mnuFileBackup();
        EXPECT_EQ(prompts.pending(), 0u);
        EXPECT_EQ(bytes(c.file), before);
        // Looks in the folder of the real database, which for the links is not the folder of the
        // target.
        EXPECT_TRUE(leftovers(QFileInfo(c.file).absolutePath()).isEmpty());
    }
    // Sharing off: the file that was shared is a file like any other.
    appSettings().IsDBShared = false;
    // The same path was refused in the loop; now the compact question and the closing message come
    // instead.
    prompts.expectSaveFile(shared)
        .expectMessage(QStringLiteral("Would you like to compact"), A::No)
        .expectMessage(QStringLiteral("Finished backing up"), A::Ok);
    commands->mnuFileBackup();
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(dump(shared), dump(dbPath()));
}

} // namespace

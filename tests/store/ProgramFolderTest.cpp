// Program and data folders in both layouts, seeding of the user's database, FileExists.
#include "store/ProgramFolder.h"
#include "DiskFaults.h"
#include "ExpectAppError.h"
#include "core/AppError.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exercises how the program and data folders are chosen, how the user's database is seeded from
// the delivered one, and how missing files are reported. Tests lay out small folder trees with
// touch() and direct the code at them through setProgramFolders(). That override is global, so the
// fixture saves it before each test and restores it afterwards.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = programFolderOverride(); }
    void TearDown() override { setProgramFolders(m_saved.first, m_saved.second); }

    QString touch(const QString& relative, const QByteArray& bytes = "x") {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
    std::pair<QString, QString> m_saved;
};

TEST_F(ProgramFolderTest, Layouts) {
    // An accsys.mdb beside the executable makes the layout portable, with program and data in the
    // same folder. The usr/bin case below has none, so it resolves to the sibling share folder and
    // a per-user data location.
    touch(QStringLiteral("portable/accsys.mdb"));
    const ProgramFolders portable = foldersForExecutableIn(m_dir.filePath("portable"));
    EXPECT_TRUE(portable.portable);
    EXPECT_EQ(portable.program, m_dir.filePath("portable"));
    EXPECT_EQ(portable.data, portable.program);

    const ProgramFolders installed = foldersForExecutableIn(m_dir.filePath("usr/bin"));
    EXPECT_FALSE(installed.portable);
    EXPECT_EQ(installed.program, m_dir.filePath("usr/share/orvane"));
    EXPECT_EQ(installed.data,
              QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

TEST_F(ProgramFolderTest, Overrides) {
    setProgramFolders(QStringLiteral("/p"), QStringLiteral("/d"));
    EXPECT_EQ(programFolder(), QStringLiteral("/p"));
    EXPECT_EQ(dataFolder(), QStringLiteral("/d"));
    EXPECT_FALSE(isPortableLayout());
    // An empty data folder means the program folder serves for both, which is what makes the
    // layout portable.
    setProgramFolders(QStringLiteral("/p"), QString());
    EXPECT_EQ(dataFolder(), QStringLiteral("/p"));
    EXPECT_TRUE(isPortableLayout());
}

TEST_F(ProgramFolderTest, SeedUserDatabase) {
    const QString delivered = touch(QStringLiteral("share/dbscan.mdb"), "delivered");
    // A plain QFile::copy carries permissions over, so the seeded copy would be read-only too
    // unless seeding makes it writable.
    QFile::setPermissions(delivered, QFileDevice::ReadOwner); // installed files are read-only
    const QString data = m_dir.filePath(QStringLiteral("home/data"));
    setProgramFolders(m_dir.filePath("share"), data);

    EXPECT_TRUE(seedUserDatabase());
    QFile copy(data + QStringLiteral("/dbscan.mdb"));
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite)); // writable
    EXPECT_EQ(copy.readAll(), QByteArray("delivered"));
    // Reading moved the position to the end. "user data" has the same nine bytes as "delivered",
    // so writing from the start replaces the content completely without truncating.
    copy.seek(0);
    copy.write("user data");
    copy.close();
    // No temporary .part file may remain beside the finished copy.
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/dbscan.mdb.part")));

    EXPECT_FALSE(seedUserDatabase()); // the user's copy is never replaced
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("user data"));

    // A fresh data folder is used so that seeding does not stop early at an existing copy and
    // really looks for the delivered file.
    setProgramFolders(m_dir.filePath("nothing"), data + QStringLiteral("2"));
    {
        const AppError e = expectAppError([&] { seedUserDatabase(); });
        EXPECT_EQ(e.number, ErrNo::kFileNotFound);
    }

    setProgramFolders(m_dir.filePath("share"), m_dir.filePath("share"));
    EXPECT_FALSE(seedUserDatabase()); // portable: nothing to seed
}

// A data folder that cannot take the copy: a clear failure, nothing half-written, and a
// user's file (even a damaged one) never replaced.
TEST_F(ProgramFolderTest, SeedingWhereTheDataFolderCannotTakeItFailsAndChangesNothing) {
    touch(QStringLiteral("share/dbscan.mdb"), "delivered");
    const QString share = m_dir.filePath(QStringLiteral("share"));

    const QString blocker = touch(QStringLiteral("home/blocker"), "a file");
    // Two ways the folder cannot be created: a file already has its name, or a file stands where
    // its parent should be.
    for (const QString& data : {blocker, blocker + QStringLiteral("/below")}) {
        SCOPED_TRACE(data.toStdString());
        setProgramFolders(share, data);
        const AppError e = expectAppError([] { seedUserDatabase(); });
        EXPECT_EQ(e.number, ErrNo::kPathFileAccessError);
        EXPECT_TRUE(e.description.contains(data)) << e.description.toStdString();
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("a file"));
    }

    const QString readOnly = m_dir.filePath(QStringLiteral("home/readonly"));
    QDir().mkpath(readOnly);
    setProgramFolders(share, readOnly);
    {
        // The fault lasts only for this block, so the listing afterwards looks at a folder that is
        // no longer held read-only.
        const ReadOnlyFolder fault(readOnly);
        ASSERT_TRUE(fault.active());
        const AppError e = expectAppError([] { seedUserDatabase(); });
        EXPECT_EQ(e.number, ErrNo::kPathFileAccessError);
    }
    EXPECT_TRUE(QDir(readOnly).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // These 64 equal bytes are no database, yet the file's presence alone makes seeding return
    // false and leave it untouched.
    const QString damaged =
        touch(QStringLiteral("home/damaged/dbscan.mdb"), QByteArray(64, '\x5a'));
    setProgramFolders(share, QFileInfo(damaged).path());
    EXPECT_FALSE(seedUserDatabase());
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(64, '\x5a'));
}

TEST_F(ProgramFolderTest, AnInstallationMissingADeliveredDatabaseIsReported) {
    const QString share = m_dir.filePath(QStringLiteral("share"));
    touch(QStringLiteral("share/accsys.mdb"));
    touch(QStringLiteral("share/CmdKeys.mdb"));
    setProgramFolders(share, m_dir.filePath(QStringLiteral("data")));
    // There is no value to check: an exception thrown here would fail the test.
    checkDeliveredFiles(); // complete: nothing to report

    // Both files go before the check, so the single error has to name each of them rather than
    // stop at the first.
    QFile::remove(share + QStringLiteral("/CmdKeys.mdb"));
    QFile::remove(share + QStringLiteral("/accsys.mdb"));
    const AppError e = expectAppError([] { checkDeliveredFiles(); });
    EXPECT_EQ(e.number, ErrNo::kFileNotFound);
    EXPECT_TRUE(e.description.contains(share + QStringLiteral("/accsys.mdb")));
    EXPECT_TRUE(e.description.contains(share + QStringLiteral("/CmdKeys.mdb")));

    // The share folder still lacks both files at this point, so passing here shows that the
    // portable layout skips the check.
    setProgramFolders(share, share); // portable: the folder's files are checked where used
    checkDeliveredFiles();
}

TEST_F(ProgramFolderTest, FileExists) {
    const QString file = touch(QStringLiteral("f.txt"));
    QFile::link(file, m_dir.filePath("link"));
    QFile::link(m_dir.filePath("gone"), m_dir.filePath("dangling"));
    // Links are judged by their target, so the dangling one does not exist. The name with a
    // trailing null character must not match either: a C call would stop at the null and find
    // f.txt.
    const std::pair<QString, bool> cases[] = {
        {file, true},
        {m_dir.filePath("link"), true},
        {m_dir.filePath("dangling"), false},
        {m_dir.path(), false}, // a folder is not a file
        {m_dir.filePath("missing"), false},
        {file + QStringLiteral("/below"), false},
        {QString(), false},
        {file + QChar(u'\0'), false},
        {QStringLiteral("\\\\server\\share\\dbscan.mdb"), false},
    };
    for (const auto& [path, exists] : cases) {
        EXPECT_EQ(FileExists(path), exists) << path.toStdString();
    }
}

} // namespace

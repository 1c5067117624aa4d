// Files copied from Windows are found whatever the letter case of their names: the path
// helper itself, and the lookups that use it (FileExists, transltr.ini, databases, text
// files).
#include "store/FileCase.h"
#include "ScriptedPrompter.h"
#include "core/AppSettings.h"
#include "store/Database.h"
#include "store/DatabaseLocator.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Checks that names differing only in letter case still reach the file on disk, first through
// resolveFileCase directly, then through the ini, database and text file readers that are handed
// the wrong case. Each test builds its own tree in a temporary directory with write(). The program
// folder override is process-wide, so SetUp saves it and TearDown puts it back. The tests need a
// case-sensitive file system, since one of them keeps two files whose names differ only in case.
class FileCaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = programFolderOverride();
    }
    void TearDown() override { setProgramFolders(m_saved.first, m_saved.second); }

    // Creates missing parent folders first, so a relative name such as "Share/Transltr.ini" works
    // in an empty directory. The open is checked with EXPECT because gtest's ASSERT macros cannot
    // be used in a function that returns a value.
    QString write(const QString& relative, const QByteArray& bytes) {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
    std::pair<QString, QString> m_saved;
};

TEST_F(FileCaseTest, ResolvesEachPathComponentPreferringAnExactName) {
    write(QStringLiteral("dbscan.mdb"), "x");
    write(QStringLiteral("Share/Transltr.ini"), "x");
    write(QStringLiteral("both/a.txt"), "lower");
    write(QStringLiteral("both/A.txt"), "upper");
    QDir().mkpath(m_dir.filePath(QStringLiteral("Folder")));

    // One row per rule: a wrong case in the folder, the file or both is corrected, while an exact
    // match wins when both spellings exist.
    struct Case {
        const char* asked;
        const char* found; // nullptr: the path comes back as asked
        bool isFile;
    };
    const Case cases[] = {
        {"dbscan.mdb", "dbscan.mdb", true},
        {"DBSCAN.MDB", "dbscan.mdb", true},
        {"share/TRANSLTR.INI", "Share/Transltr.ini", true},
        {"SHARE/Transltr.ini", "Share/Transltr.ini", true},
        {"both/a.txt", "both/a.txt", true},
        {"both/A.txt", "both/A.txt", true},
        {"folder", "Folder", false}, // found, but not a file
        {"missing.mdb", nullptr, false},
        {"nowhere/dbscan.mdb", nullptr, false},
        {"dbscan.mdb/below", nullptr, false},
    };
    for (const Case& c : cases) {
        const QString asked = m_dir.filePath(QString::fromUtf8(c.asked));
        SCOPED_TRACE(c.asked);
        // A path with any unmatched component must come back wholly unchanged, not partly
        // corrected.
        const QString expected = c.found ? m_dir.filePath(QString::fromUtf8(c.found)) : asked;
        EXPECT_EQ(resolveFileCase(asked), expected);
        EXPECT_EQ(FileExists(asked), c.isFile);
    }
}

TEST_F(FileCaseTest, IniFileFromWindowsIsReadInAnyCase) {
    setProgramFolders(m_dir.path(), m_dir.path());
    ASSERT_TRUE(iniFilePath().endsWith(QStringLiteral("/transltr.ini")));
    for (const char* name : {"TRANSLTR.INI", "Transltr.ini"}) {
        SCOPED_TRACE(name);
        const QString path =
            write(QString::fromUtf8(name), "[Scanner]\r\nTimeout=250\r\nCOM3=/dev/ttyUSB0\r\n");
        EXPECT_EQ(ReadIniValue(QStringLiteral("Timeout")), QStringLiteral("250"));
        EXPECT_EQ(iniExactValue(iniFilePath(), QStringLiteral("COM3")),
                  QStringLiteral("/dev/ttyUSB0"));
        // Removed before the next round, otherwise "TRANSLTR.INI" would still be there and could
        // answer for "Transltr.ini".
        ASSERT_TRUE(QFile::remove(path));
    }
    EXPECT_EQ(ReadIniValue(QStringLiteral("Timeout")), QString());
}

TEST_F(FileCaseTest, SharedDatabaseAndTextFilesNamedInAnotherCaseOpen) {
    const QString real = m_dir.filePath(QStringLiteral("x/dbscan.mdb"));
    QDir().mkpath(m_dir.filePath(QStringLiteral("x")));
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(real).constData(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE tblPreview (PrevScan TEXT); INSERT INTO tblPreview "
                           "VALUES ('a')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    const QString typed = m_dir.filePath(QStringLiteral("X/DBSCAN.MDB"));
    AppSettingsRecord& s = appSettings();
    // A copy, because s refers to the shared settings object and the changes below would otherwise
    // reach later tests.
    const AppSettingsRecord saved = s;
    s.IsDBShared = true;
    s.SharedDataBase = typed;
    {
        ScriptedPrompter none; // any "Lost Connection" question fails the test
        // Locating keeps the path as typed; only opening the database, below, turns it into the
        // real name.
        EXPECT_EQ(locateDatabase(s).path, typed);
    }
    s = saved;
    Database db = Database::open(typed);
    EXPECT_EQ(db.path(), real);
    EXPECT_EQ(db.openRecordset(QStringLiteral("tblPreview")).RecordCount(), 1);

    write(QStringLiteral("x/export.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(readTextLines(m_dir.filePath(QStringLiteral("X/Export.TXT"))),
              QStringList({"one", "two"}));
    EXPECT_EQ(countTextLines(m_dir.filePath(QStringLiteral("x/EXPORT.txt"))), 2);
}

} // namespace

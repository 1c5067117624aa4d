// The start-up upgrade on a database delivered without Unit and with old return patterns.
#include "store/Schema.h"
#include "ExpectAppError.h"
#include "core/AppError.h"
#include "store/Database.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// An old dbscan.mdb: no Unit anywhere, patterns from before "<RetVal>" was required.
const char* kOldSchema = R"sql(
CREATE TABLE tblScanReturn (ScanValue TEXT(100) COLLATE NOCASE, ReturnValue TEXT(160) COLLATE NOCASE,
  Descrip TEXT(254) COLLATE NOCASE, Reserved TEXT(50) COLLATE NOCASE);
CREATE UNIQUE INDEX tblScanReturn_PrimaryKey ON tblScanReturn (ScanValue);
CREATE TABLE tblImportErrors (ErrorDescription TEXT, ScanCode TEXT, ReturnCode TEXT);
CREATE TABLE tblPreview (PrevScan TEXT, PrevReturn TEXT);
CREATE TABLE tblAppendStr (Name TEXT(255) COLLATE NOCASE, String TEXT(249) COLLATE NOCASE, Use INTEGER DEFAULT 0);
INSERT INTO tblScanReturn VALUES ('A', 'B', 'C', NULL);
INSERT INTO tblAppendStr (Name, String) VALUES ('one', '<RET>'), ('two', '<RetVal><Tab>'),
  ('three', '<retval>x'), ('four', NULL);
)sql";

// Builds the file through SQLite's own interface, so the old tables come into being without any
// part of the store code under test. One sqlite3_exec call runs all statements of the script, and
// the connection is closed before the path is handed to Database::open.
QString makeDb(const QTemporaryDir& dir, const char* sql) {
    const QString path = dir.filePath(QStringLiteral("dbscan.mdb"));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// Lists the patterns in the order the recordset delivers them. A NULL pattern appears as an empty
// string.
QStringList patterns(Database& db) {
    QStringList out;
    Recordset rs = db.openRecordset(QStringLiteral("tblAppendStr"));
    for (; !rs.atEOF(); rs.MoveNext()) {
        out << rs.value(QStringLiteral("String")).toString();
    }
    return out;
}

TEST(Schema, UpgradeAddsUnitLastAndPrefixesPatternsOnce) {
    QTemporaryDir dir;
    Database db = Database::open(makeDb(dir, kOldSchema));
    // Table names are found regardless of letter case. The field check below looks for "unit"
    // before any table has such a field.
    EXPECT_TRUE(TableExists(db, QStringLiteral("TBLSCANRETURN")));
    EXPECT_FALSE(TableExists(db, QStringLiteral("tblManual")));
    EXPECT_FALSE(FieldExists(db, QStringLiteral("tblScanReturn"), QStringLiteral("unit")));

    upgradeLocalDatabase(db);
    for (const char* table : {"tblScanReturn", "tblImportErrors", "tblPreview"}) {
        const QList<FieldInfo> f = db.fields(QString::fromUtf8(table));
        // The new field has to come last, because code that reads by position, like value(4)
        // below, relies on the older fields staying where they were.
        EXPECT_EQ(f.last().name, QStringLiteral("Unit")) << table;
        EXPECT_EQ(f.last().type, FieldType::kDouble) << table;
    }
    EXPECT_EQ(db.fields(QStringLiteral("tblScanReturn")).size(), 5);
    Recordset old = db.openRecordset(QStringLiteral("tblScanReturn"));
    // tblScanReturn had four fields, so index 4 is the added Unit. The row from before the upgrade
    // has no value there.
    EXPECT_TRUE(old.value(4).isNull());

    // "<RET>" gets the prefix, and "<RetVal><Tab>" already has it and stays. "<retval>x" is
    // prefixed although it names the value in small letters, so this check respects case. The NULL
    // pattern becomes "<RetVal>" alone.
    const QStringList expected{"<RetVal><RET>", "<RetVal><Tab>", "<RetVal><retval>x", "<RetVal>"};
    EXPECT_EQ(patterns(db), expected);
    // The upgrade may run at every start, so it must recognise its own result; otherwise the first
    // pattern would become "<RetVal><RetVal><RET>".
    upgradeLocalDatabase(db); // a second start changes nothing
    EXPECT_EQ(patterns(db), expected);
    EXPECT_EQ(db.fields(QStringLiteral("tblPreview")).size(), 3);
}

TEST(Schema, EmptyPatternTableAndMissingTables) {
    QTemporaryDir dir;
    Database db = Database::open(
        makeDb(dir, "CREATE TABLE tblAppendStr (Name TEXT, String TEXT, Use INTEGER);"
                    "CREATE TABLE tblScanReturn (ScanValue TEXT);"));
    // A pattern table without rows is a valid state and must not be treated as an error.
    EXPECT_NO_THROW(UpgradePatterns(db));
    // tblImportErrors is missing
    const AppError e = expectAppError([&] { upgradeLocalDatabase(db); });
    EXPECT_EQ(e.number, ErrNo::kTableNotFound);
    // The message has to name the missing table, since the error number alone would not tell which
    // of the upgraded tables is absent.
    EXPECT_TRUE(e.description.contains(QStringLiteral("tblImportErrors")));
}

} // namespace

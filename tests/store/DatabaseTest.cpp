// The engine on real SQLite files: opening, recordsets, seeks, changes, errors, the SQL
// texts the program runs, compaction and repair.
#include "store/Database.h"
#include "ExpectAppError.h"
#include "core/AppError.h"
#include "store/SqlDialect.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const char* kSchema = R"sql(
CREATE TABLE tblScanReturn (ScanValue TEXT(100) COLLATE NOCASE, ReturnValue TEXT(160) COLLATE NOCASE,
  Descrip TEXT(254) COLLATE NOCASE, Reserved TEXT(50) COLLATE NOCASE, Unit DOUBLE);
CREATE UNIQUE INDEX tblScanReturn_PrimaryKey ON tblScanReturn (ScanValue);
CREATE TABLE tblAppendStr (Name TEXT(255) COLLATE NOCASE, String TEXT(249) COLLATE NOCASE, Use INTEGER DEFAULT 0);
CREATE UNIQUE INDEX tblAppendStr_PrimaryKey ON tblAppendStr (Name);
CREATE TABLE tblImportErrors (ErrorDescription TEXT COLLATE NOCASE, ScanCode TEXT COLLATE NOCASE,
  ReturnCode TEXT COLLATE NOCASE);
CREATE TABLE tblPreview (PrevScan TEXT COLLATE NOCASE, PrevReturn TEXT COLLATE NOCASE);
CREATE TABLE tblSettings (Accounting TEXT COLLATE NOCASE, IsDBShared YESNO DEFAULT 0);
CREATE TABLE tblAccounting (Accounting TEXT COLLATE NOCASE);
CREATE TABLE Keys ("Index" INTEGER, Name TEXT COLLATE NOCASE, ToolTip TEXT COLLATE NOCASE,
  Value TEXT COLLATE NOCASE, Ascii INTEGER);
INSERT INTO tblScanReturn VALUES ('ABC', 'Widget', 'A widget', NULL, 2.5), ('X1', 'B(2)', NULL, NULL, NULL);
INSERT INTO tblAppendStr (Name, String, Use) VALUES ('Enter', '<RetVal><RET>', 3), ('Tab', '<RetVal><Tab>', 5),
  ('A|B''s', '<RetVal>', 0);
INSERT INTO tblSettings VALUES ('QuickBooks', -1);
INSERT INTO tblAccounting VALUES ('QuickBooks'), ('Peachtree');
INSERT INTO Keys VALUES (1, 'Esc', 'Escape', '<ESC>', 27), (0, 'Tab', 'Tab key', '<Tab>', 9);
)sql";

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("dbscan.mdb"));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(m_path).constData(), &db), SQLITE_OK);
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, kSchema, nullptr, nullptr, &err), SQLITE_OK) << err;
        sqlite3_close(db);
    }

    Database open() { return Database::open(m_path); }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(DatabaseTest, OpensByNameWithoutExtensionOrLetterCase) {
    Database db = Database::open(m_dir.filePath(QStringLiteral("dbScan")));
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(QFileInfo(db.path()).fileName(), QStringLiteral("dbscan.mdb"));
}

TEST_F(DatabaseTest, OpenFailuresNameTheFile) {
    const QString missing = m_dir.filePath(QStringLiteral("nothere.mdb"));
    {
        const AppError e = expectAppError([&] { Database::open(missing); });
        EXPECT_EQ(e.number, ErrNo::kDatabaseNotFound);
        EXPECT_TRUE(e.description.contains(QStringLiteral("nothere.mdb")));
    }
    const QString text = m_dir.filePath(QStringLiteral("text.mdb"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_EQ(expectAppError([&] { Database::open(text); }).number, ErrNo::kNotADatabase);

    // A damaged file: the header survives, the schema page does not.
    QFile d(m_path);
    ASSERT_TRUE(d.open(QIODevice::ReadWrite));
    d.seek(100);
    d.write(QByteArray(2000, '\xff'));
    d.close();
    const int n = expectAppError([&] {
                      Database db = open();
                      db.openRecordset(QStringLiteral("tblScanReturn"));
                  }).number;
    EXPECT_TRUE(n == ErrNo::kDatabaseDamaged || n == ErrNo::kNotADatabase) << n;
}

TEST_F(DatabaseTest, SeekIgnoresLetterCaseAndReportsNoMatch) {
    Database db = open();
    Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"), RecordsetType::Table);
    rs.setIndex(QStringLiteral("PrimaryKey"));
    rs.Seek(QStringLiteral("="), QStringLiteral("abc"));
    ASSERT_FALSE(rs.NoMatch());
    EXPECT_EQ(rs.value(QStringLiteral("ReturnValue")).toString(), QStringLiteral("Widget"));
    EXPECT_DOUBLE_EQ(rs.value(4).toDouble(), 2.5);
    rs.Seek(QStringLiteral("="), QStringLiteral("x1"));
    ASSERT_FALSE(rs.NoMatch());
    EXPECT_TRUE(rs.value(QStringLiteral("Unit")).isNull()); // missing values read as no value
    rs.Seek(QStringLiteral("="), QStringLiteral("ABC "));
    EXPECT_TRUE(rs.NoMatch());
    EXPECT_EQ(expectAppError([&] { rs.value(0); }).number, ErrNo::kNoCurrentRecord);
    EXPECT_EQ(expectAppError([&] { rs.setIndex(QStringLiteral("Other")); }).number,
              ErrNo::kNoIndex);
}

TEST_F(DatabaseTest, NavigatesInTableOrderWithEofAndBof) {
    Database db = open();
    Recordset rs = db.openRecordset(QStringLiteral("tblAppendStr"));
    EXPECT_EQ(rs.RecordCount(), 3);
    EXPECT_FALSE(rs.atBOF());
    QStringList names;
    while (!rs.atEOF()) {
        names << rs.value(0).toString();
        rs.MoveNext();
    }
    EXPECT_EQ(names, QStringList({"Enter", "Tab", "A|B's"}));
    EXPECT_EQ(expectAppError([&] { rs.MoveNext(); }).number, ErrNo::kNoCurrentRecord);
    rs.MovePrevious();
    EXPECT_EQ(rs.value(0).toString(), QStringLiteral("A|B's"));
    rs.MoveFirst();
    rs.MovePrevious();
    EXPECT_TRUE(rs.atBOF());
    rs.MoveLast();
    EXPECT_EQ(rs.value(QStringLiteral("name")).toString(), QStringLiteral("A|B's"));

    db.execute(QStringLiteral("DELETE * FROM tblPreview"));
    Recordset empty = db.openRecordset(QStringLiteral("tblPreview"));
    EXPECT_TRUE(empty.atEOF());
    EXPECT_TRUE(empty.atBOF());
    EXPECT_EQ(empty.RecordCount(), 0);
}

TEST_F(DatabaseTest, ChangesAreStoredAtUpdateAndDuplicateKeysFail) {
    Database db = open();
    Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"));
    rs.AddNew();
    rs.setValue(QStringLiteral("ScanValue"), QStringLiteral("new"));
    rs.setValue(1, QStringLiteral("N"));
    rs.setValue(4, 1);
    rs.Update();
    rs.AddNew();
    rs.setValue(0, QStringLiteral("NEW")); // the same key in other letters
    EXPECT_EQ(expectAppError([&] { rs.Update(); }).number, ErrNo::kDuplicateKey);
    rs.CancelUpdate();

    rs.setIndex(QStringLiteral("PrimaryKey"));
    rs.Seek(QStringLiteral("="), QStringLiteral("NEW"));
    ASSERT_FALSE(rs.NoMatch());
    rs.Edit();
    rs.setValue(QStringLiteral("Descrip"), QStringLiteral("edited"));
    EXPECT_EQ(
        expectAppError([&] { rs.setValue(QStringLiteral("Unit"), QStringLiteral("lots")); }).number,
        3421);
    EXPECT_EQ(expectAppError([&] { rs.setValue(0, QString(101, u'x')); }).number, 3163);
    EXPECT_EQ(expectAppError([&] { rs.setValue(QStringLiteral("Nope"), 1); }).number,
              ErrNo::kFieldNotFound);
    rs.Update();
    rs.Delete();
    EXPECT_EQ(expectAppError([&] { rs.value(0); }).number, ErrNo::kNoCurrentRecord);

    Recordset check = Database::open(m_path).openRecordset(
        QStringLiteral("SELECT * FROM tblScanReturn WHERE ScanValue = 'new'"));
    EXPECT_EQ(check.RecordCount(), 0);
}

TEST_F(DatabaseTest, QueryResultsFromOneTableCanBeChangedRowByRow) {
    Database db = open();
    // The recency bookkeeping: lower Use in every row of a sorted result.
    Recordset rs = db.openRecordset(QStringLiteral(
        "SELECT tblAppendStr.Use From tblAppendStr Where (((tblAppendStr.Use) > 0)) ORDER BY "
        "tblAppendStr.Use;"));
    ASSERT_EQ(rs.RecordCount(), 2);
    while (!rs.atEOF()) {
        rs.Edit();
        rs.setValue(QStringLiteral("Use"), rs.value(QStringLiteral("Use")).toInt() - 1);
        rs.Update();
        rs.MoveNext();
    }
    Recordset after =
        db.openRecordset(QStringLiteral("SELECT Name, Use FROM tblAppendStr ORDER BY Use DESC"),
                         RecordsetType::Snapshot);
    EXPECT_EQ(after.value(1).toInt(), 4);
    EXPECT_EQ(expectAppError([&] { after.Edit(); }).number, ErrNo::kNotUpdatable);
    // A result that no single table owns is read-only.
    Recordset joined = db.openRecordset(QStringLiteral("SELECT count(*) AS n FROM tblAppendStr"));
    EXPECT_EQ(joined.value(QStringLiteral("n")).toInt(), 3);
    EXPECT_EQ(expectAppError([&] { joined.AddNew(); }).number, ErrNo::kNotUpdatable);
}

// Table and query recordsets agree on what follows a delete, a search and an added row.
TEST_F(DatabaseTest, DeleteFindAndAddAgreeOnTablesAndQueries) {
    for (const char* source : {"tblAppendStr", "SELECT * FROM tblAppendStr"}) {
        SCOPED_TRACE(source);
        // Each source works on its own copy of the fixture's rows.
        const QString copy =
            m_dir.filePath(QString::fromUtf8(source).left(3) + QStringLiteral(".mdb"));
        ASSERT_TRUE(QFile::copy(m_path, copy));
        Database db = Database::open(copy);
        Recordset rs = db.openRecordset(QString::fromUtf8(source));

        rs.FindFirst(QStringLiteral("Use = 0"));
        ASSERT_FALSE(rs.NoMatch());
        EXPECT_EQ(rs.value(0).toString(), QStringLiteral("A|B's"));
        rs.FindFirst(QStringLiteral("Use > 100"));
        EXPECT_TRUE(rs.NoMatch());

        rs.MoveFirst();
        rs.MoveNext();
        ASSERT_EQ(rs.value(0).toString(), QStringLiteral("Tab"));
        rs.Delete();
        EXPECT_EQ(expectAppError([&] { rs.value(0); }).number, ErrNo::kNoCurrentRecord);
        rs.MoveNext(); // continues after the deleted row
        EXPECT_EQ(rs.value(0).toString(), QStringLiteral("A|B's"));
        rs.MovePrevious();
        EXPECT_EQ(rs.value(0).toString(), QStringLiteral("Enter"));

        rs.AddNew();
        rs.setValue(QStringLiteral("Name"), QStringLiteral("Added"));
        rs.Update();
        rs.MoveLast(); // a new row comes last, with the defaults the table gave it
        EXPECT_EQ(rs.value(QStringLiteral("Name")).toString(), QStringLiteral("Added"));
        EXPECT_EQ(rs.value(QStringLiteral("Use")).toInt(), 0);
        EXPECT_EQ(rs.RecordCount(), 3);

        rs.Close();
        EXPECT_FALSE(rs.isOpen());
        EXPECT_EQ(expectAppError([&] { rs.MoveFirst(); }).number, ErrNo::kObjectClosed);
    }
}

TEST_F(DatabaseTest, TransactionKeepsItsWritesOnlyWhenCommitted) {
    enum class End { Commit, LeaveScope, Throw };
    const std::pair<End, int> cases[] = {{End::Commit, 2}, {End::LeaveScope, 0}, {End::Throw, 0}};
    for (const auto& [end, added] : cases) {
        SCOPED_TRACE(static_cast<int>(end));
        Database db = open();
        const auto rows = [&] {
            // A second connection sees only what was committed.
            return Database::open(m_path).openRecordset(QStringLiteral("tblPreview")).RecordCount();
        };
        const long long before = rows();
        try {
            Database::Transaction tx(db);
            db.execute(QStringLiteral("INSERT INTO tblPreview VALUES ('a', '1')"));
            Recordset rs = db.openRecordset(QStringLiteral("tblPreview"));
            rs.AddNew();
            rs.setValue(0, QStringLiteral("b"));
            rs.Update();
            if (end == End::Throw) {
                throw AppError(ErrNo::kEngine, QStringLiteral("failed half-way"));
            }
            if (end == End::Commit) {
                tx.commit();
            }
        } catch (const AppError& e) {
            EXPECT_EQ(end, End::Throw) << e.what();
        }
        EXPECT_EQ(rows(), before + added);
        EXPECT_EQ(db.openRecordset(QStringLiteral("tblPreview")).RecordCount(), before + added);
        // No transaction was left open on the connection.
        Database::Transaction next(db);
        next.commit();
    }
}

// Every SQL text the program runs, as it stands, with the row count it must give.
TEST_F(DatabaseTest, ProgramSqlTextsRunUnchanged) {
    struct Case {
        const char* sql;
        int rows; // -1: a statement that changes rows
    };
    const Case cases[] = {
        {"SELECT tblAppendStr.* From tblAppendStr WHERE (((tblAppendStr.Name)='Enter'));", 1},
        {"SELECT tblAppendStr.* From tblAppendStr WHERE (((tblAppendStr.Name)='A' & chr(124) & "
         "'B''s'));",
         1},
        {"SELECT tblAppendStr.String From tblAppendStr WHERE (((tblAppendStr.Name)='tab'));", 1},
        {"SELECT tblAppendStr.Use From tblAppendStr Where (((tblAppendStr.Use) > 0)) ORDER BY "
         "tblAppendStr.Use;",
         2},
        {"SELECT tblAppendStr.Name From tblAppendStr Where (((tblAppendStr.Use) > 0)) ORDER BY "
         "tblAppendStr.Use DESC;",
         2},
        {"SELECT * FROM tblSettings", 1},
        {"SELECT Accounting FROM tblAccounting;", 2},
        {"SELECT Keys.* From Keys ORDER BY Keys.Index;", 2},
        {"SELECT Keys.Index From Keys WHERE (((Keys.Name)= 'Tab' ));", 1},
        {"SELECT Keys.Index From Keys WHERE (((Keys.Ascii)= 27 ));", 1},
        {"SELECT * from tblScanReturn", 2},
        {"DELETE * from tblImportErrors", -1},
        {"Delete From tblImportErrors", -1},
        {"DELETE * from tblPreview", -1},
        {"Delete From tblPreview", -1},
        {"DELETE * FROM tblScanReturn", -1},
    };
    Database db = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            if (c.rows < 0) {
                db.execute(QString::fromUtf8(c.sql));
            } else {
                Recordset rs = db.openRecordset(QString::fromUtf8(c.sql));
                EXPECT_EQ(rs.RecordCount(), c.rows);
            }
        } catch (const AppError& e) {
            ADD_FAILURE() << e.number << " " << e.description.toStdString();
        }
    }
    Recordset keys =
        db.openRecordset(QStringLiteral("SELECT Keys.* From Keys ORDER BY Keys.Index;"));
    EXPECT_EQ(keys.value(QStringLiteral("Name")).toString(), QStringLiteral("Tab"));
    EXPECT_EQ(db.openRecordset(QStringLiteral("tblScanReturn")).RecordCount(), 0);
}

TEST(SqlDialect, RewritesOnlyOutsideLiterals) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT a & 'x & chr(1)' & b", "SELECT a || 'x & chr(1)' || b"},
        {"SELECT chr(9) & a & Chr$ (124)", "SELECT char(9) || a || char (124)"},
        // A literal joined with constants is one literal: no chain of joins reaches SQLite.
        {"WHERE N='a' & chr(124) & '' & CHR$( 124 ) & 'b''s'", "WHERE N='a||b''s'"},
        {"SELECT 'a' & chr(39) & b & 'c' & chr(124)", "SELECT 'a''' || b || 'c|'"},
        {"SELECT 'a' & chr(0) & chr(124) & chr(x)",
         "SELECT 'a' || char(0) || char(124) || char(x)"},
        {"SELECT 'a' & chr(55296) & chr(1234567890)",
         "SELECT 'a' || char(55296) || char(1234567890)"},
        {"SELECT -'a' & chr(124)", "SELECT -'a' || char(124)"}, // the sign binds tighter
        {"SELECT 'a' & chr(124", "SELECT 'a' || char(124"},
        {"DELETE * FROM t", "DELETE FROM t"},
        {"DELETE t.* FROM t WHERE x='DELETE *'", "DELETE FROM t WHERE x='DELETE *'"},
        {"SELECT Keys.Index FROM Keys ORDER BY Keys.Index",
         "SELECT Keys.\"Index\" FROM Keys ORDER BY Keys.\"Index\""},
        {"WHERE [default] = True AND b = False", "WHERE [default] = -1 AND b = 0"},
        {"WHERE a = \"it's\"", "WHERE a = 'it''s'"},
        {"WHERE a = 'it''s & more'", "WHERE a = 'it''s & more'"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(adaptSql(QString::fromUtf8(in)), QString::fromUtf8(out));
    }
}

TEST_F(DatabaseTest, RefusesASecondStatement) {
    Database db = open();
    EXPECT_EQ(expectAppError([&] {
                  db.execute(QStringLiteral("DELETE FROM tblPreview; DROP TABLE tblSettings"));
              }).number,
              ErrNo::kSqlSyntax);
    EXPECT_TRUE(db.tableNames().contains(QStringLiteral("tblSettings")));
}

TEST_F(DatabaseTest, MissingTablesAndFieldsAreNamed) {
    Database db = open();
    {
        const AppError e = expectAppError([&] { db.openRecordset(QStringLiteral("tblNothing")); });
        EXPECT_EQ(e.number, ErrNo::kTableNotFound);
        EXPECT_TRUE(e.description.contains(QStringLiteral("tblNothing")));
    }
    EXPECT_EQ(expectAppError([&] {
                  db.openRecordset(QStringLiteral("SELECT Nope FROM tblSettings"));
              }).number,
              ErrNo::kFieldNotFound);
    Recordset rs = db.openRecordset(QStringLiteral("tblSettings"));
    EXPECT_EQ(expectAppError([&] { rs.value(QStringLiteral("Nope")); }).number,
              ErrNo::kFieldNotFound);
    EXPECT_EQ(expectAppError([&] { rs.value(9); }).number, ErrNo::kFieldNotFound);
    EXPECT_TRUE(rs.yesNo(QStringLiteral("IsDBShared")));
}

TEST_F(DatabaseTest, CreateFieldAppendsWithItsType) {
    Database db = open();
    db.createField(QStringLiteral("tblPreview"), QStringLiteral("Unit"), FieldType::kDouble, 1);
    db.createField(QStringLiteral("tblPreview"), QStringLiteral("Note"), FieldType::kText, 20);
    const QList<FieldInfo> f = db.fields(QStringLiteral("TBLPREVIEW"));
    ASSERT_EQ(f.size(), 4);
    EXPECT_EQ(f[2].name, QStringLiteral("Unit"));
    EXPECT_EQ(f[2].type, FieldType::kDouble);
    EXPECT_EQ(f[3].type, FieldType::kText);
    EXPECT_EQ(f[3].size, 20);
    EXPECT_EQ(expectAppError([&] {
                  db.createField(QStringLiteral("tblPreview"), QStringLiteral("unit"), 7, 0);
              }).number,
              3191);
}

TEST_F(DatabaseTest, CompactsToANewFileAndRepairsADamagedOne) {
    const QString copy = m_dir.filePath(QStringLiteral("compact.mdb"));
    Database::compactDatabase(m_path, copy);
    EXPECT_EQ(Database::open(copy).openRecordset(QStringLiteral("tblScanReturn")).RecordCount(), 2);
    EXPECT_EQ(expectAppError([&] { Database::compactDatabase(m_path, copy); }).number, 3204);
    EXPECT_EQ(Database::repairDatabase(copy), 0); // a sound file is left as it is

    // Fill a table over many pages, then damage a page in the middle of it.
    {
        Database db = Database::open(copy);
        db.beginTransaction();
        Statement ins =
            db.prepare(QStringLiteral("INSERT INTO tblImportErrors VALUES (?1, ?2, ?3)"));
        for (int i = 0; i < 5000; ++i) {
            ins.reset();
            ins.bind(1, QStringLiteral("row %1 ").arg(i).repeated(4));
            ins.bind(2, i);
            ins.bind(3, i);
            ins.step();
        }
        db.commitTransaction();
    }
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    f.seek(size / 2 - (size / 2) % 4096);
    f.write(QByteArray(4096, '\x5a'));
    f.close();

    Database::repairDatabase(copy);
    Database db = Database::open(copy);
    const long long kept = db.openRecordset(QStringLiteral("tblImportErrors")).RecordCount();
    EXPECT_GT(kept, 3000);
    EXPECT_LT(kept, 5000);
    EXPECT_EQ(db.openRecordset(QStringLiteral("tblScanReturn")).RecordCount(), 2);
}

// The number (from 0) of the page of a b-tree page type (0x0d table leaf, 0x0a index
// leaf) whose bytes hold the text; -1 when none does.
qint64 pageHolding(const QByteArray& file, const QByteArray& text, char type, int pageSize) {
    for (qsizetype at = file.indexOf(text); at >= 0; at = file.indexOf(text, at + 1)) {
        const qint64 page = at / pageSize;
        const qint64 header = page * pageSize + (page == 0 ? 100 : 0);
        if (file.at(header) == type) {
            return page;
        }
    }
    return -1;
}

long long countRows(Database& db, const QString& table) {
    return db.openRecordset(table).RecordCount();
}

// A damaged page loses the rows on it and no others, and the repair counts exactly those.
TEST_F(DatabaseTest, RepairCountsTheRowsItCouldNotSave) {
    constexpr int kRows = 3000;
    {
        Database db = open();
        Database::Transaction tx(db);
        Statement errors =
            db.prepare(QStringLiteral("INSERT INTO tblImportErrors VALUES (?1, 'scan', 'ret')"));
        Statement keys = db.prepare(
            QStringLiteral("INSERT INTO tblScanReturn (ScanValue, Descrip) VALUES (?1, ?2)"));
        for (int i = 0; i < kRows; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
            errors.reset();
            errors.bind(1, QStringLiteral("err") + n + QStringLiteral(" could not be read"));
            errors.step();
            keys.reset();
            keys.bind(1, QStringLiteral("key") + n);
            keys.bind(2, QStringLiteral("desc") + n + QString(40, u'.'));
            keys.step();
        }
        tx.commit();
    }
    const long long errorRows = kRows;
    const long long keyRows = kRows + 2; // and the fixture's own two

    struct Case {
        const char* what;
        const char* text; // found on the page to damage
        char pageType;
        bool rowsLost;
    };
    const Case cases[] = {
        {"a middle page of a table without index", "err01500", 0x0d, true},
        {"the first page of a table without index", "err00000", 0x0d, true},
        {"a middle page of an indexed table", "desc01500", 0x0d, true},
        {"the last page of an indexed table", "desc02999", 0x0d, true},
        {"a page of an index", "key01500", 0x0a, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A compacted copy holds each row once, with no stale copies in free space.
        const QString path = m_dir.filePath(QStringLiteral("damaged.mdb"));
        QFile::remove(path);
        Database::compactDatabase(m_path, path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray bytes = f.readAll();
        const int pageSize =
            (static_cast<uchar>(bytes.at(16)) << 8) | static_cast<uchar>(bytes.at(17));
        const qint64 page = pageHolding(bytes, c.text, c.pageType, pageSize);
        ASSERT_GT(page, 0);
        f.seek(page * pageSize);
        f.write(QByteArray(pageSize, '\x5a'));
        f.close();

        const long long lost = Database::repairDatabase(path);

        Database db = Database::open(path);
        const long long kept = countRows(db, QStringLiteral("tblImportErrors")) +
                               countRows(db, QStringLiteral("tblScanReturn"));
        EXPECT_EQ(lost, errorRows + keyRows - kept);
        if (c.rowsLost) {
            EXPECT_GT(lost, 0);
            EXPECT_LT(lost, kRows / 10); // one page's rows, not the rest of the table
        } else {
            EXPECT_EQ(lost, 0);
        }
        // The repaired file is sound and keeps its key index.
        EXPECT_EQ(Database::repairDatabase(path), 0);
        Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"));
        rs.setIndex(QStringLiteral("PrimaryKey"));
        rs.Seek(QStringLiteral("="), QStringLiteral("KEY00001"));
        EXPECT_FALSE(rs.NoMatch());
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".damaged")));
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".repair")));
    }
}

TEST_F(DatabaseTest, RepairLeavesASoundFileUntouched) {
    QFile f(m_path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    EXPECT_EQ(Database::repairDatabase(m_path), 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("dbscan.mdb")});
}

} // namespace

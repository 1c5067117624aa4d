// A database file from elsewhere is data, never code: every connection keeps the file's
// schema from acting, the copy of a backup holds only the program's schema and rows, and
// the check of a shared file names the first object the program did not create.
#include "store/ProgramSchemaCopy.h"
#include "ExpectAppError.h"
#include "HostileDatabase.h"
#include "TempProgramFolder.h"
#include "core/AppSettings.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Changes a temporary copy of the delivered database with raw SQL, then checks what the row copy,
// the search for foreign objects and a plain connection make of it. SetUp gives each test a fresh
// backup with known rows, and the two parameterized fixtures run the SQL of one case on top of
// that. Nothing creates the target before copyProgramRows does, so its absence after a refusal
// shows that no partial copy stayed behind. The helpers that read a schema, rows or settings open
// a connection of their own each time, so they report what is in the file rather than what a
// test's connection holds.
class ProgramSchemaCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A fatal assertion, because the statements below would otherwise run on a backup that was
        // never made.
        ASSERT_TRUE(QFile::copy(
            TempProgramFolder::deliveredFolder() + QStringLiteral("/dbscan.mdb"), backup()));
        // QFile::copy carries the permissions of the source over, so a read-only delivered file
        // would give a read-only backup that the SQL below could not change.
        QFile::setPermissions(backup(), QFile::ReadOwner | QFile::WriteOwner);
        // The rows cover what a copy could lose: deleting B2 leaves a gap in the rowids between A1
        // and C3, and the import error has both an empty text and a NULL, which rowsOf() keeps
        // apart.
        hostile::exec(backup(), R"sql(
            INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) VALUES
              ('A1', 'Apple', 'Fruit', 1.5), ('B2', 'Bread', NULL, NULL), ('C3', 'Cheese', 'x', 2);
            DELETE FROM tblScanReturn WHERE ScanValue = 'B2';
            INSERT INTO tblManual VALUES ('M1', 'Manual one');
            INSERT INTO tblImportErrors VALUES ('Scan Code is blank', '', 'R', NULL);
            UPDATE tblSettings SET Append = '<RetVal><Tab>', ComPort = '3';
        )sql");
    }

    QString backup() const { return dir.filePath(QStringLiteral("backup.mdb")); }
    QString target() const { return dir.filePath(QStringLiteral("restored.mdb")); }

    // Comparing whole files also catches a write that leaves the rows and the schema equal, such
    // as a changed header or a rewritten page.
    static QByteArray bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Entries with a NULL sql are the indexes SQLite makes itself for PRIMARY KEY and UNIQUE, so
    // they are left out. Rowid order is normally the order of creation, so a comparison with
    // programSchema() checks the sequence of the objects as well as their text.
    static QList<SchemaObject> schemaOf(const QString& path) {
        Database db = Database::open(path);
        Statement st = db.prepareNative(QStringLiteral(
            "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL "
            "ORDER BY rowid"));
        QList<SchemaObject> out;
        while (st.step()) {
            out.append(SchemaObject{st.column(0).toString(), st.column(1).toString(),
                                    st.column(2).toString(), st.column(3).toString()});
        }
        return out;
    }

    // The rows of the program's tables, each field by name, in row order.
    static QStringList rowsOf(const QString& path) {
        Database db = Database::open(path);
        QStringList out;
        // Walks the program's own schema rather than the file's, so a table added by a backup
        // never shows up in the result. Indexes are passed over because they have no rows of their
        // own.
        for (const SchemaObject& o : programSchema()) {
            if (o.type != u"table") {
                continue;
            }
            // Sorting by rowid needs a table that has rowids. The WithoutRowIds case therefore
            // reads only the copy this way, where the table again has the program's own form.
            Statement st =
                db.prepareNative(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(o.name));
            // The names are paired with the columns of SELECT * by position, so both have to list
            // the fields in the same order.
            const QList<FieldInfo> fields = db.fields(o.name);
            while (st.step()) {
                QStringList row{o.name};
                for (int i = 0; i < fields.size(); ++i) {
                    const QVariant v = st.column(i);
                    // NULL is spelled out because toString() would turn it into an empty text. A
                    // row reads like "tblManual|ScanValue=w|ReturnValue=v", the form the expected
                    // rows of the cases use.
                    row << fields[i].name + u'=' +
                               (v.isNull() ? QStringLiteral("<null>") : v.toString());
                }
                out << row.join(u'|');
            }
        }
        return out;
    }

    // Gives three settings as one text for comparing before and after, or a null string when the
    // table has no row. In SQL a NULL operand makes the whole concatenation NULL, which reads as
    // empty text.
    static QString settingsOf(const QString& path) {
        Database db = Database::open(path);
        Statement st = db.prepareNative(QStringLiteral(
            "SELECT Append || '|' || IsDBShared || '|' || SharedDataBase FROM tblSettings"));
        return st.step() ? st.column(0).toString() : QString();
    }

    QTemporaryDir dir;
};

TEST_F(ProgramSchemaCopyTest, AHostileBackupIsCopiedWithoutItsObjectsAndNothingOfItRuns) {
    hostile::addObjects(backup());
    // The expected values are taken after the hostile objects were added, so they describe the
    // very file that is copied. The bytes come last, after the connections that read rows and
    // settings are gone.
    const QStringList rows = rowsOf(backup());
    const QString settings = settingsOf(backup());
    const QByteArray before = bytes(backup());

    copyProgramRows(backup(), target());

    EXPECT_EQ(bytes(backup()), before) << "the backup is only read";
    // Equality is stricter than finding nothing foreign: an object that is missing, in another
    // order or worded differently fails here too.
    EXPECT_EQ(schemaOf(target()), programSchema());
    EXPECT_EQ(rowsOf(target()), rows);
    // Writes into the copy meet none of the backup's triggers.
    Database db = Database::open(target());
    // Three kinds of writes follow, two inserts and an update on three tables, because a trigger
    // acts only on its own table and event. The settings are compared afterwards to show that none
    // of these writes had a side effect there.
    db.execute(QStringLiteral(
        "INSERT INTO tblScanReturn (ScanValue, ReturnValue) VALUES ('D4', 'Dates')"));
    db.execute(QStringLiteral("UPDATE tblAppendStr SET Use = 1"));
    db.execute(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription) VALUES ('once')"));
    // Closed before the file is read again through other connections, so that those see the
    // finished writes.
    db.close();
    EXPECT_EQ(settingsOf(target()), settings);
    EXPECT_FALSE(rowsOf(target()).join(u'\n').contains(QStringLiteral("hacked")));
    Database again = Database::open(target());
    EXPECT_FALSE(firstForeignObject(again).has_value());
}

// The expected row is compared as a whole line from rowsOf(), so it has to list every field of the
// program's table in order, with "<null>" for those the backup lacks.
struct BackupCase {
    const char* name;
    const char* change;      // run on the backup
    const char* refusal;     // part of the failure; "" when the copy succeeds
    const char* expectedRow; // a row the copy holds (when it succeeds)
};

class BackupVariantTest : public ProgramSchemaCopyTest,
                          public ::testing::WithParamInterface<BackupCase> {};

TEST_P(BackupVariantTest, CopiesTheProgramsFieldsOrRefuses) {
    const BackupCase& c = GetParam();
    hostile::exec(backup(), c.change);
    // An empty refusal text selects the path where the copy succeeds; any other text must be part
    // of the error's description.
    if (*c.refusal != '\0') {
        const AppError e = expectAppError([&] { copyProgramRows(backup(), target()); });
        EXPECT_TRUE(e.description.contains(QString::fromUtf8(c.refusal)))
            << e.description.toStdString();
        EXPECT_FALSE(QFile::exists(target()));
        return;
    }
    copyProgramRows(backup(), target());
    EXPECT_EQ(schemaOf(target()), programSchema());
    // QStringList::contains compares whole elements, so a row with one extra or missing field does
    // not match.
    EXPECT_TRUE(rowsOf(target()).contains(QString::fromUtf8(c.expectedRow)))
        << rowsOf(target()).join(u'\n').toStdString();
}

// In OlderFields the row A1 keeps its three known fields, loses Obsolete and gets NULL for
// Reserved and Unit, although the table is now spelled TBLSCANRETURN. In ComputedFieldIsNotData
// the backup shows 'M' for upper('m'), yet the copy holds NULL. KeyTwice has to drop the unique
// index first, since 'a1' could not be stored beside 'A1' otherwise. The names become part of the
// test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupVariantTest,
    ::testing::Values(
        // An older backup: fields missing, others of its own, narrower text fields.
        BackupCase{"OlderFields",
                   "CREATE TABLE old AS SELECT ScanValue, ReturnValue, Descrip FROM tblScanReturn;"
                   "DROP TABLE tblScanReturn;"
                   "CREATE TABLE TBLSCANRETURN (ScanValue TEXT(100), ReturnValue TEXT(160), "
                   "  Descrip TEXT(254), Obsolete TEXT);"
                   "INSERT INTO tblScanReturn SELECT *, 'gone' FROM old; DROP TABLE old;",
                   "",
                   "tblScanReturn|ScanValue=A1|ReturnValue=Apple|Descrip=Fruit|Reserved=<null>|"
                   "Unit=<null>"},
        BackupCase{"MissingTableStaysEmpty",
                   "DROP TABLE tblManual; INSERT INTO tblPreview VALUES ('p', 'q', 3)", "",
                   "tblPreview|PrevScan=p|PrevReturn=q|Unit=3"},
        BackupCase{"ComputedFieldIsNotData",
                   "DROP TABLE tblManual; CREATE TABLE tblManual (ScanValue TEXT, "
                   "ReturnValue TEXT GENERATED ALWAYS AS (upper(ScanValue)));"
                   "INSERT INTO tblManual (ScanValue) VALUES ('m')",
                   "", "tblManual|ScanValue=m|ReturnValue=<null>"},
        BackupCase{"WithoutRowIds",
                   "DROP TABLE tblManual; CREATE TABLE tblManual (ScanValue TEXT PRIMARY KEY, "
                   "ReturnValue TEXT) WITHOUT ROWID; INSERT INTO tblManual VALUES ('w', 'v')",
                   "", "tblManual|ScanValue=w|ReturnValue=v"},
        BackupCase{"VirtualTableInPlaceOfAProgramTable",
                   "DROP TABLE tblManual; CREATE VIRTUAL TABLE tblManual USING fts5(ScanValue, "
                   "ReturnValue)",
                   "the table 'tblManual' is a virtual table", ""},
        BackupCase{"KeyTwice",
                   "DROP INDEX tblScanReturn_PrimaryKey;"
                   "INSERT INTO tblScanReturn (ScanValue, ReturnValue) VALUES ('a1', 'again')",
                   "holds 'A1' more than once in the field 'ScanValue'", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProgramSchemaCopyTest, AFileThatIsNoDatabaseIsRefusedAndNothingIsLeft) {
    {
        // The inner block ends the life of the file object, which flushes and closes it before the
        // copy reads it. A run of 4096 'x' lacks the header text that every SQLite database begins
        // with.
        QFile f(backup());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    }
    const AppError e = expectAppError([&] { copyProgramRows(backup(), target()); });
    EXPECT_EQ(e.number, ErrNo::kNotADatabase);
    EXPECT_FALSE(QFile::exists(target()));
}

// An empty kind means that the file must pass. Otherwise kind and object are compared with the
// result and also have to appear in the message of the error.
struct ForeignCase {
    const char* name;
    const char* change; // run on a copy of the program's database
    const char* kind;   // "" when the file holds nothing foreign
    const char* object;
};

class ForeignObjectTest : public ProgramSchemaCopyTest,
                          public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignObjectTest, TheFirstObjectTheProgramDidNotCreateIsNamed) {
    const ForeignCase& c = GetParam();
    hostile::exec(backup(), c.change);
    // Taken after the change and before the connection opens, so any difference at the end comes
    // from the check itself.
    const QByteArray before = bytes(backup());
    Database db = Database::open(backup());
    const std::optional<ForeignObject> found = firstForeignObject(db);
    if (*c.kind == '\0') {
        // The streamed text is evaluated only when the expectation fails, which is when there is a
        // value to dereference.
        EXPECT_FALSE(found.has_value())
            << found->kind.toStdString() << ' ' << found->name.toStdString();
        // Needs no assertion, because an exception from this call fails the test.
        requireOnlyProgramObjects(db);
        return;
    }
    // Fatal, since the next lines dereference the optional.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, QString::fromUtf8(c.kind));
    EXPECT_EQ(found->name, QString::fromUtf8(c.object));
    const AppError e = expectAppError([&] { requireOnlyProgramObjects(db); });
    EXPECT_EQ(e.number, ErrNo::kNotADatabase);
    EXPECT_TRUE(e.description.contains(
        QStringLiteral("holds the %1 \"%2\", which this program did not create")
            .arg(QString::fromUtf8(c.kind), QString::fromUtf8(c.object))))
        << e.description.toStdString();
    // Closed first, so the comparison sees the file as the connection leaves it.
    db.close();
    EXPECT_EQ(bytes(backup()), before) << "the check writes nothing";
}

// The passing cases show what is tolerated: plain tables, the automatic indexes behind PRIMARY KEY
// and UNIQUE, the statistics table made by ANALYZE, and a program index written in another letter
// case or with DESC. The four ProgramName cases show that a known name is not enough: an index on
// an expression, with a WHERE, on another field or on another table is foreign. An index on a
// table of the file's own is foreign too, although that table is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignObjectTest,
    ::testing::Values(
        ForeignCase{"Delivered", "SELECT 1", "", ""},
        ForeignCase{"TablesOfItsOwnAreData",
                    "CREATE TABLE notes (k TEXT PRIMARY KEY, v TEXT UNIQUE); ANALYZE", "", ""},
        ForeignCase{"OlderFieldsSameIndexes",
                    "DROP TABLE tblManual; CREATE TABLE tblManual (ScanValue TEXT(100), "
                    "ReturnValue TEXT(100)); CREATE UNIQUE INDEX TBLMANUAL_PRIMARYKEY ON "
                    "tblManual (scanvalue DESC)",
                    "", ""},
        ForeignCase{"AllOfThem", hostile::kObjects, "trigger", "hostile_on_insert"},
        ForeignCase{"View", "CREATE VIEW v1 AS SELECT 1", "view", "v1"},
        ForeignCase{"VirtualTable", "CREATE VIRTUAL TABLE r1 USING rtree(id, a, b)",
                    "virtual table", "r1"},
        ForeignCase{"ExpressionIndex", "CREATE INDEX e1 ON tblManual (ReturnValue || 'x')", "index",
                    "e1"},
        ForeignCase{"IndexOnATableOfItsOwn", "CREATE TABLE n (a); CREATE INDEX n1 ON n (a)",
                    "index", "n1"},
        ForeignCase{"ProgramNameOnAnExpression",
                    "DROP INDEX tblManual_PrimaryKey; CREATE UNIQUE INDEX tblManual_PrimaryKey ON "
                    "tblManual (lower(ScanValue))",
                    "index", "tblManual_PrimaryKey"},
        ForeignCase{"ProgramNameWithACondition",
                    "DROP INDEX tblManual_PrimaryKey; CREATE UNIQUE INDEX tblManual_PrimaryKey ON "
                    "tblManual (ScanValue) WHERE ReturnValue IS NOT NULL",
                    "index", "tblManual_PrimaryKey"},
        ForeignCase{"ProgramNameOnAnotherField",
                    "DROP INDEX tblManual_PrimaryKey; CREATE UNIQUE INDEX tblManual_PrimaryKey ON "
                    "tblManual (ReturnValue)",
                    "index", "tblManual_PrimaryKey"},
        ForeignCase{"ProgramNameOnAnotherTable",
                    "DROP INDEX tblManual_PrimaryKey; CREATE UNIQUE INDEX tblManual_PrimaryKey ON "
                    "tblScanReturn (Descrip)",
                    "index", "tblManual_PrimaryKey"}),
    [](const auto& p) { return std::string(p.param.name); });

// Every connection the engine opens: the file's schema cannot be written behind the
// engine's back, and what the file declares may use only the engine's harmless functions.
TEST_F(ProgramSchemaCopyTest, EveryConnectionKeepsTheFilesSchemaFromActing) {
    // Creating these views succeeds because SQLite resolves what a view refers to only when the
    // view is used. The refusal must therefore come from the connection that reads it.
    hostile::exec(backup(), "CREATE VIEW pages AS SELECT name FROM dbstat;"
                            "CREATE VIEW tokens AS SELECT fts3_tokenizer('simple') AS t;");
    struct Case {
        const char* sql;
        const char* refusal;
    };
    // The first two statements name nothing but a view, so what is refused is the use of dbstat
    // and fts3_tokenizer from within the file's schema, not the statement as typed.
    for (const Case& c : {Case{"SELECT count(*) FROM pages", "unsafe use of virtual table"},
                          Case{"SELECT count(*) FROM tokens", "unsafe use of fts3_tokenizer"},
                          Case{"PRAGMA writable_schema = ON", ""}}) {
        SCOPED_TRACE(c.sql);
        Database db = Database::open(backup());
        if (*c.refusal == '\0') {
            // Allowed to be said, but the schema still cannot be written.
            db.prepareNative(QString::fromUtf8(c.sql)).step();
            const AppError e = expectAppError([&] {
                db.prepareNative(QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE TABLE "
                                                "tblManual (x)' WHERE name = 'tblManual'"))
                    .step();
            });
            EXPECT_TRUE(e.description.contains(QStringLiteral("may not be modified")))
                << e.description.toStdString();
            continue;
        }
        // Preparing and stepping both lie inside the lambda, so the error may come from either of
        // them.
        const AppError e =
            expectAppError([&] { db.prepareNative(QString::fromUtf8(c.sql)).step(); });
        EXPECT_TRUE(e.description.contains(QString::fromUtf8(c.refusal)))
            << e.description.toStdString();
    }
}

} // namespace

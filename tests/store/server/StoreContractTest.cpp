// What the engine promises the program's stores, held by both engines alike: a SQLite file of
// the program and a shared database on a PostgreSQL server (in a locale whose case mapping
// knows more than A-Z). Each schema also holds another program's tables whose fields are
// named like SQL keywords. Statements are written for each engine; nothing is translated.
#include "ExpectAppError.h"
#include "PgServer.h"
#include "TempProgramFolder.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/ServerSchema.h"
#include "store/Settings.h"
#include "store/TranslationTableStore.h"

#include <gtest/gtest.h>

namespace {

// Runs the same tests against a local SQLite file and a PostgreSQL database, so that a difference
// between the engines shows up as a failure of one of the two runs. SetUp() empties the local
// translation table and then either uses that file or creates a server database and fills it from
// the file, so both runs start from the same empty table. After that the tests know just m_path,
// which Database::open() accepts in either form. Rows go in through add() or a store and are read
// back through recordsets, the store or rows(). Where SQL is needed, an EngineSql carries one text
// for each engine.
enum class Engine { Sqlite, Server };

// GoogleTest appends this to the test name after a slash, as in
// "TableRecordsetSeeksAddsEditsAndDeletes/Server". It accepts only letters, digits and underscores
// here, and the two names must differ.
std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::Sqlite ? "Sqlite" : "Server";
}

// The quotes are needed because several of these names are reserved words. Quoting and the types
// text and int work in both engines, so the one text serves for both.
const QString kForeignTable = QStringLiteral("CREATE TABLE other_app (\"key\" text, \"left\" int, "
                                             "\"right\" int, \"order\" int, \"text\" text, "
                                             "\"user\" text)");

class StoreContractTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases());
        {
            Database local = Database::open(localDatabasePath());
            // The delivered file may hold entries of its own. They are removed before
            // initSharedServer() copies the file, so the server's table starts empty too, and the
            // tests can count on exact row numbers.
            local.execute(QStringLiteral("DELETE FROM tblScanReturn"));
            local.prepareNative(kForeignTable).step();
        }
        // The SQLite run ends its setup here and so needs no PostgreSQL server.
        if (GetParam() == Engine::Sqlite) {
            m_path = localDatabasePath();
            return;
        }
        PgServer* server = PgServer::shared();
        ASSERT_NE(server, nullptr);
        // The slash that GoogleTest puts before the engine name becomes an underscore, so the
        // result reads like c_..._server.
        const QString name =
            QStringLiteral("c_") +
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                .toLower()
                .replace(u'/', u'_');
        QString error;
        // A database left from an earlier run would make CREATE DATABASE fail. Dropping and
        // creating are sent separately, since PostgreSQL allows neither inside a transaction
        // block, and through the postgres database, as a database cannot be dropped from a
        // connection to itself.
        ASSERT_TRUE(server->exec(QStringLiteral("postgres"),
                                 QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(name),
                                 &error))
            << error.toStdString();
        // PostgreSQL takes an encoding and locale that differ from the template's only with
        // template0. In C.utf8 lower() also maps letters such as É, so a key comparison that
        // relied on it would fail the folding tests below.
        ASSERT_TRUE(server->exec(QStringLiteral("postgres"),
                                 QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 "
                                                "ENCODING 'UTF8' LOCALE 'C.utf8'")
                                     .arg(name),
                                 &error))
            << error.toStdString();
        // The other program's table is there before initSharedServer() runs, so the init step too
        // has to cope with it.
        ASSERT_TRUE(server->exec(name, kForeignTable, &error)) << error.toStdString();
        m_path = server->uri(name);
        initSharedServer(localDatabasePath(), m_path);
    }

    bool onServer() const { return GetParam() == Engine::Server; }

    // Adds entries through the table recordset, as the program's windows do.
    static void add(Database& db, const QList<std::pair<QString, QString>>& entries) {
        Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"));
        for (const auto& [scan, ret] : entries) {
            // Update() fails with a duplicate key when a stored key differs just in the case of
            // A-Z, so the entries of a call must differ by more than that.
            rs.AddNew();
            rs.setValue(QStringLiteral("ScanValue"), scan);
            rs.setValue(QStringLiteral("ReturnValue"), ret);
            rs.setValue(QStringLiteral("Unit"), 1);
            rs.Update();
        }
    }

    // The first column of every row, joined by commas.
    static std::string rows(Database& db, const EngineSql& sql, const QStringList& params) {
        Statement st = db.prepare(sql);
        for (int i = 0; i < params.size(); ++i) {
            // Parameters count from 1, the list from 0.
            st.bind(i + 1, params[i]);
        }
        QStringList out;
        while (st.step()) {
            out << st.column(0).toString();
        }
        return out.join(u',').toStdString();
    }

    TempProgramFolder m_folder;
    // The path of the SQLite file or the URI of the server database.
    QString m_path;
};

TEST_P(StoreContractTest, TableRecordsetSeeksAddsEditsAndDeletes) {
    Database db = Database::open(m_path);
    EXPECT_TRUE(db.tableNames().contains(QStringLiteral("tblScanReturn")));
    // The name is given in capitals on purpose: fields() must find the table in any letter case,
    // on the server as well.
    const QList<FieldInfo> fields = db.fields(QStringLiteral("TBLSCANRETURN"));
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields[0].name, QStringLiteral("ScanValue"));
    EXPECT_EQ(fields[0].size, 255);

    const QString quoted = QStringLiteral("it's \"q\" 50%_\\");
    add(db, {{QStringLiteral("ABC"), QStringLiteral("abc")},
             {quoted, QStringLiteral("quotes")},
             {QStringLiteral("X1"), QStringLiteral("x")}});
    Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"));
    EXPECT_EQ(rs.RecordCount(), 3);
    rs.setIndex(QStringLiteral("PrimaryKey"));
    // found is the ReturnValue expected for the key, or null when the seek must find nothing.
    struct Seek {
        QString key;
        const char* found;
    };
    // "abc" finds ABC and "x1" finds X1, as letter case is ignored. "ab" is only the start of a
    // key and "ABC " has a space too many, so neither matches: the whole key counts.
    for (const Seek& s : {Seek{QStringLiteral("abc"), "abc"}, Seek{quoted.toUpper(), "quotes"},
                          Seek{QStringLiteral("ab"), nullptr},
                          Seek{QStringLiteral("ABC "), nullptr}, Seek{QStringLiteral("x1"), "x"}}) {
        SCOPED_TRACE(s.key.toStdString());
        rs.Seek(QStringLiteral("="), s.key);
        // An ASSERT, because after a failed seek there is no row to read text from.
        ASSERT_EQ(rs.NoMatch(), s.found == nullptr);
        if (s.found) {
            EXPECT_EQ(rs.text(QStringLiteral("ReturnValue")).toStdString(), s.found);
        }
    }
    // A key that differs only in letter case is a duplicate.
    rs.AddNew();
    rs.setValue(QStringLiteral("ScanValue"), QStringLiteral("abc"));
    EXPECT_EQ(expectAppError([&] { rs.Update(); }).number, ErrNo::kDuplicateKey);
    // The refused row is still being added at this point; it has to be dropped before the
    // recordset is used for seeking and editing again.
    rs.CancelUpdate();

    rs.Seek(QStringLiteral("="), QStringLiteral("Abc"));
    ASSERT_FALSE(rs.NoMatch());
    // Edit() works on the row the seek has made current, so the seek must have found one.
    rs.Edit();
    rs.setValue(QStringLiteral("ReturnValue"), QStringLiteral("edited"));
    rs.Update();
    rs.Seek(QStringLiteral("="), QStringLiteral("x1"));
    ASSERT_FALSE(rs.NoMatch());
    rs.Delete();

    QStringList walked;
    for (rs.MoveFirst(); !rs.atEOF(); rs.MoveNext()) {
        walked << rs.text(QStringLiteral("ScanValue")) + u'=' +
                      rs.text(QStringLiteral("ReturnValue"));
    }
    // X1 is deleted and two rows remain. The key was sought as "Abc" but is still stored as ABC,
    // since the edit changed the return value alone. Order of entry and order of key agree for
    // these two, so the expected text holds for both.
    EXPECT_EQ(walked.join(u',').toStdString(), "ABC=edited," + quoted.toStdString() + "=quotes");
}

TEST_P(StoreContractTest, QueriesGiveUpdatableResultsAndSnapshotsStayReadOnly) {
    Database db = Database::open(m_path);
    add(db, {{QStringLiteral("k1"), QStringLiteral("one")},
             {QStringLiteral("k2"), QStringLiteral("two")}});
    // The same query twice: the first text is used on SQLite and the second on the server, where
    // the mixed-case names must be quoted.
    const EngineSql query{
        QStringLiteral(
            "SELECT ScanValue, ReturnValue FROM tblScanReturn WHERE ReturnValue = 'two'"),
        QStringLiteral("SELECT \"ScanValue\", \"ReturnValue\" FROM \"tblScanReturn\" WHERE "
                       "\"ReturnValue\" = 'two'")};
    {
        Recordset rs = db.openRecordset(query);
        ASSERT_FALSE(rs.atEOF());
        EXPECT_EQ(rs.fieldCount(), 2);
        rs.Edit();
        // The apostrophe would end the string early if the value were put into the SQL text as it
        // is.
        rs.setValue(QStringLiteral("ReturnValue"), QStringLiteral("two'd"));
        rs.Update();
    }
    // PostgreSQL promises no order without ORDER BY, and an updated row may come back in another
    // place. Sorting by rowid, which the server table has as well, gives the order of entry.
    EXPECT_EQ(rows(db,
                   {QStringLiteral("SELECT ReturnValue FROM tblScanReturn ORDER BY rowid"),
                    QStringLiteral("SELECT \"ReturnValue\" FROM \"tblScanReturn\" ORDER BY rowid")},
                   {}),
              "one,two'd");
    Recordset snapshot =
        db.openRecordset(EngineSql{QStringLiteral("SELECT * FROM tblScanReturn"),
                                   QStringLiteral("SELECT * FROM \"tblScanReturn\"")},
                         RecordsetType::Snapshot);
    EXPECT_EQ(snapshot.fieldCount(), 5) << "the server's row id is no field";
    // A snapshot refuses at Edit(), before any value is set.
    EXPECT_EQ(expectAppError([&] { snapshot.Edit(); }).number, ErrNo::kNotUpdatable);

    // Values reach a statement only as parameters; what changed is counted.
    EXPECT_EQ(
        db.execute(EngineSql{QStringLiteral("DELETE * FROM tblScanReturn WHERE ScanValue = 'K1'"),
                             QStringLiteral("DELETE FROM \"tblScanReturn\" WHERE %1 = %2")
                                 .arg(pgKeyFold(QStringLiteral("\"ScanValue\"")),
                                      pgKeyFold(QStringLiteral("'K1'")))}),
        1);
    // A statement written for one engine only says so on the other.
    const EngineSql serverOnly{{}, QStringLiteral("SELECT 1")};
    const EngineSql sqliteOnly{QStringLiteral("SELECT 1"), {}};
    // Picks the statement whose text for the current engine is empty. It must be refused when it
    // is prepared, not run as an empty statement.
    EXPECT_EQ(expectAppError([&] { db.prepare(onServer() ? sqliteOnly : serverOnly); }).number,
              ErrNo::kInvalidOperation);
}

TEST_P(StoreContractTest, KeysFoldAsSqliteFoldsInEveryComparisonForm) {
    Database db = Database::open(m_path);
    // Only A-Z fold: "É" and "é" are two keys, as in SQLite.
    add(db, {{QStringLiteral("ABC"), QStringLiteral("abc")},
             {QStringLiteral("\u00c9"), QStringLiteral("E-acute")},
             {QStringLiteral("b"), QStringLiteral("b")},
             {QStringLiteral("_x"), QStringLiteral("_x")},
             {QStringLiteral("Z"), QStringLiteral("z")}});
    // On the server the column and the parameters are both folded; with one side left as it is,
    // "abc" would not find ABC.
    const QString key = pgKeyFold(pgName(ProgramName::kScanValue));
    const auto fold = [](int n) { return pgKeyFold(QStringLiteral("$%1").arg(n)); };
    // One condition in both dialects, with the parameters they share and the ReturnValues expected
    // in key order.
    struct Form {
        const char* sqlite; // the condition in the program's dialect
        QString server;
        QStringList params;
        const char* expected;
    };
    // The small é, while the table holds the capital É. It must therefore equal no stored key.
    const QString e = QStringLiteral("\u00e9");
    // In folded order the keys are _x, abc, b, z, É. The underscore comes before the small letters
    // but after the capitals, so its place shows that keys fold to lower case. From A to z thus
    // leaves out _x and gives abc, b, z. From z to é includes É, which sorts below é.
    const QList<Form> forms = {
        {"ScanValue = ?1",
         QStringLiteral("%1 = %2").arg(key, fold(1)),
         {QStringLiteral("abc")},
         "abc"},
        {"ScanValue = ?1", QStringLiteral("%1 = %2").arg(key, fold(1)), {e}, ""},
        {"?1 = ScanValue",
         QStringLiteral("%2 = %1").arg(key, fold(1)),
         {QStringLiteral("aBc")},
         "abc"},
        {"?1 = ScanValue", QStringLiteral("%2 = %1").arg(key, fold(1)), {e}, ""},
        {"ScanValue IN (?1, ?2)",
         QStringLiteral("%1 IN (%2, %3)").arg(key, fold(1), fold(2)),
         {e, QStringLiteral("B")},
         "b"},
        {"ScanValue BETWEEN ?1 AND ?2",
         QStringLiteral("%1 BETWEEN %2 AND %3").arg(key, fold(1), fold(2)),
         {QStringLiteral("A"), QStringLiteral("z")},
         "abc,b,z"},
        {"ScanValue BETWEEN ?1 AND ?2",
         QStringLiteral("%1 BETWEEN %2 AND %3").arg(key, fold(1), fold(2)),
         {QStringLiteral("z"), e},
         "z,E-acute"},
        {"ScanValue <> ?1",
         QStringLiteral("%1 <> %2").arg(key, fold(1)),
         {QStringLiteral("ABC")},
         "_x,b,z,E-acute"},
        {"ScanValue > ?1",
         QStringLiteral("%1 > %2").arg(key, fold(1)),
         {QStringLiteral("Y")},
         "z,E-acute"},
    };
    for (const Form& f : forms) {
        // The server sorts by the folded key as well; sorted by the plain column, ABC and Z would
        // come before _x.
        const EngineSql sql{
            QStringLiteral("SELECT ReturnValue FROM tblScanReturn WHERE %1 ORDER BY ScanValue")
                .arg(QString::fromLatin1(f.sqlite)),
            QStringLiteral("SELECT \"ReturnValue\" FROM \"tblScanReturn\" WHERE %1 ORDER BY %2")
                .arg(f.server, key)};
        SCOPED_TRACE(sql.server.toStdString() + " with " + f.params.join(u'|').toStdString());
        EXPECT_EQ(rows(db, sql, f.params), f.expected);
    }
}

TEST_P(StoreContractTest, AnEntryIsChangedOrRemovedOnlyWhileItHoldsTheScanValueItWasShownWith) {
    Database db = Database::open(m_path);
    TranslationTableStore store(db);
    const QString e = QStringLiteral("caf\u00e9");
    // The scan value the window showed, against the stored "café": only A-Z fold.
    struct Case {
        // The scan value as the caller believes it to be; same says whether it still counts as the
        // stored one.
        QString shown;
        bool same;
    };
    // CAFé differs from café in A-Z alone and is accepted. In cafÉ the accented letter differs,
    // and in cafe it is missing, so these are other keys and the entry must stay as it is.
    const Case cases[] = {{e, true},
                          {QStringLiteral("CAF\u00e9"), true},
                          {QStringLiteral("caf\u00c9"), false},
                          {QStringLiteral("CAF\u00c9"), false},
                          {QStringLiteral("cafe"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // Added, and not a replacement, because the table is empty at the start of each round.
        ASSERT_EQ(store.upsert({e, QStringLiteral("stored"), {}, 1.0}, true), UpsertResult::Added);
        const TranslationExtent extent = store.extent(true);
        ASSERT_EQ(extent.count, 1);
        // With a single entry in the table, the first row id is that entry's key.
        const qint64 key = extent.firstRowId;
        // The row id is right in each case, so whether the change goes through depends on the scan
        // value alone. The same holds for remove() below.
        EXPECT_EQ(store.change(key, c.shown, {QStringLiteral("changed"), {}, 1.0}), c.same);
        EXPECT_EQ(store.returnValueOf(e),
                  c.same ? QStringLiteral("changed") : QStringLiteral("stored"));
        EXPECT_EQ(store.remove(key, c.shown), c.same);
        EXPECT_EQ(store.count(), c.same ? 0 : 1);
        // A refused removal leaves the entry in place; without this the next upsert would find it
        // and not report Added.
        store.removeAll();
    }
}

TEST_P(StoreContractTest, LongValuesAreKeptWholeAndTooLongOnesAndNulAreRefused) {
    Database db = Database::open(m_path);
    // These are 255 characters but 256 bytes in UTF-8, so a limit counted in bytes would refuse
    // the key or cut it.
    const QString longest = QString(254, u'k') + QStringLiteral("\u00e9");
    add(db, {{longest, QString(255, u'r')}});
    Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"));
    rs.setIndex(QStringLiteral("PrimaryKey"));
    rs.Seek(QStringLiteral("="), QString(254, u'K') + QStringLiteral("\u00e9"));
    ASSERT_FALSE(rs.NoMatch());
    EXPECT_EQ(rs.text(QStringLiteral("ScanValue")), longest);
    EXPECT_EQ(rs.text(QStringLiteral("ReturnValue")).size(), 255);

    rs.AddNew();
    // The 256th character is refused by setValue() itself, so the value never gets as far as
    // Update().
    EXPECT_EQ(expectAppError([&] {
                  rs.setValue(QStringLiteral("ScanValue"), QString(256, u'k'));
              }).number,
              ErrNo::kFieldTooSmall);
    rs.CancelUpdate();

    // A value with a NUL character is stored whole or refused, never cut at the NUL: text
    // on a server cannot hold it.
    const QString withNul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    rs.AddNew();
    rs.setValue(QStringLiteral("ScanValue"), withNul);
    // Here the engines may differ. On the server both storing and seeking the value must fail; a
    // seek that cut it would look for "a" instead. SQLite keeps the three characters and finds
    // them again.
    if (onServer()) {
        EXPECT_EQ(expectAppError([&] { rs.Update(); }).number, ErrNo::kConversionError);
        rs.CancelUpdate();
        EXPECT_EQ(expectAppError([&] { rs.Seek(QStringLiteral("="), withNul); }).number,
                  ErrNo::kConversionError);
    } else {
        rs.Update();
        rs.Seek(QStringLiteral("="), withNul);
        ASSERT_FALSE(rs.NoMatch());
        EXPECT_EQ(rs.text(QStringLiteral("ScanValue")), withNul);
    }
    // Holds for both engines: a row cut at the NUL would be stored as "a" and would be found here.
    rs.Seek(QStringLiteral("="), QStringLiteral("a"));
    EXPECT_TRUE(rs.NoMatch());
}

// Runs each TEST_P above twice, once per engine, with engineName() supplying the end of the test
// name.
INSTANTIATE_TEST_SUITE_P(Engines, StoreContractTest,
                         ::testing::Values(Engine::Sqlite, Engine::Server), engineName);

} // namespace

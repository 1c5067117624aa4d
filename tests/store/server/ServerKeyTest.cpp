// Keys on a server compare as SQLite's NOCASE compares them (the letters A-Z alone), also in
// a database whose locale folds other letters: the same keys are unique, seeks and the
// program's comparisons and orderings find the same rows, through the key's index. Tables of
// an earlier shape are upgraded in place; values that text on the server cannot hold are
// refused with a clear message instead of being stored cut short.
#include "ExpectAppError.h"
#include "PgServer.h"
#include "TempProgramFolder.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/ServerSchema.h"
#include "store/Settings.h"

#include <gtest/gtest.h>

namespace {

// The table's shape, keyed on ScanValue. The SQL texts below spell these names out, so a renamed
// field has to be changed there as well.
const QList<FieldInfo> kFields = {{QStringLiteral("ScanValue"), FieldType::kText, 255},
                                  {QStringLiteral("ReturnValue"), FieldType::kText, 255},
                                  {QStringLiteral("Descrip"), FieldType::kText, 255},
                                  {QStringLiteral("Reserved"), FieldType::kText, 50},
                                  {QStringLiteral("Unit"), FieldType::kDouble, 0}};

// SQLite is the yardstick here: the helpers take a file path or a server address, since
// Database::open accepts both, and the same calls on the program folder's database and on the
// server must give the same answers.
class ServerKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases());
        m_server = PgServer::shared();
        ASSERT_NE(m_server, nullptr);
        // A locale whose case mapping knows more than A-Z, as a site's server usually has.
        const QString name =
            QStringLiteral("k_") +
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                .toLower();
        QString error;
        // Run from the postgres database, because a database can't be dropped over a connection to
        // itself. Dropping it also removes the grants inside it, which would otherwise stop a
        // later DROP ROLE of keyclerk.
        ASSERT_TRUE(m_server->exec(QStringLiteral("postgres"),
                                   QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(name),
                                   &error))
            << error.toStdString();
        // PostgreSQL accepts a locale other than the template's only with template0. Creating a
        // database is also refused inside a transaction, and statements sent together in one
        // string run as one, so the drop and the create are separate calls.
        ASSERT_TRUE(m_server->exec(QStringLiteral("postgres"),
                                   QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 "
                                                  "ENCODING 'UTF8' LOCALE 'C.utf8'")
                                       .arg(name),
                                   &error))
            << error.toStdString();
        m_uri = m_server->uri(name);
    }

    void makeServerTable() {
        Database db = Database::open(m_uri);
        // This also makes the unique index tblScanReturn_PrimaryKey, which later tests look for or
        // replace by that name.
        createServerTable(db, QStringLiteral("tblScanReturn"), kFields,
                          QStringLiteral("ScanValue"));
    }

    // Adds each key (its return value the key itself); "ok" or "duplicate" for each.
    static QStringList add(const QString& path, const QStringList& keys) {
        Database db = Database::open(path);
        // Parameter 1 stands in both fields, so one bind fills the key and its return value. A
        // later seek then shows which spelling was stored.
        Statement ins = db.prepare(EngineSql{
            QStringLiteral(
                "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) VALUES (?1, ?1, 1)"),
            QStringLiteral("INSERT INTO \"tblScanReturn\" (\"ScanValue\", \"ReturnValue\", "
                           "\"Unit\") VALUES ($1, $1, 1)")});
        QStringList out;
        for (const QString& key : keys) {
            try {
                ins.bind(1, key);
                ins.step();
                out << QStringLiteral("ok");
            } catch (const AppError& e) {
                // Any other failure puts its message in the list, so a failed comparison shows the
                // cause, and a test can check the wording.
                out << (e.number == ErrNo::kDuplicateKey ? QStringLiteral("duplicate")
                                                         : e.description);
            }
            // Runs after a refused key as well, so the next key can be bound and the list goes on.
            // For ABC, abc, É the result is ok, duplicate, ok.
            ins.reset();
        }
        return out;
    }

    static QStringList seek(const QString& path, const QStringList& keys) {
        Database db = Database::open(path);
        Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"));
        rs.setIndex(QStringLiteral("PrimaryKey"));
        QStringList out;
        for (const QString& key : keys) {
            rs.Seek(QStringLiteral("="), key);
            // Gives the stored row's return value and not the key asked for: after add has stored
            // ABC, seeking abc gives ABC.
            out << (rs.NoMatch() ? QStringLiteral("<none>")
                                 : rs.text(QStringLiteral("ReturnValue")));
        }
        return out;
    }

    // The rows of a statement with one parameter (none when `param` is null), or the count of
    // rows it changed.
    static QStringList rows(Database& db, const EngineSql& sql, const QString& param) {
        Statement st = db.prepare(sql);
        // Null means that the statement has no parameter; an empty string would still be bound.
        if (!param.isNull()) {
            st.bind(1, param);
        }
        QStringList out;
        while (st.step()) {
            out << st.column(0).toString();
        }
        // The SQLite text decides this even when the server's text is the one that ran, so a
        // caller must begin that text with SELECT or EXPLAIN if it wants rows alone.
        if (!sql.sqlite.startsWith(QStringLiteral("SELECT")) &&
            !sql.sqlite.startsWith(QStringLiteral("EXPLAIN"))) {
            out << QStringLiteral("changes=%1").arg(st.changes());
        }
        return out;
    }

    TempProgramFolder m_folder;
    PgServer* m_server = nullptr;
    QString m_uri;
};

// The order matters, as the first spelling of a pair is the one stored: ABC and Z stay, abc and z
// are duplicates, which leaves 10 rows. The underscore lies between the upper and lower case
// letters in ASCII, so _x sorts before ABC when keys fold to lower case, as NOCASE does, but would
// sort after Z if they folded to upper case.
const QStringList kKeys = {QStringLiteral("ABC"), QStringLiteral("abc"), QStringLiteral("É"),
                           QStringLiteral("é"),   QStringLiteral("Ω"),   QStringLiteral("ω"),
                           QStringLiteral("i"),   QStringLiteral("İ"),   QStringLiteral("_x"),
                           QStringLiteral("b"),   QStringLiteral("Z"),   QStringLiteral("z")};

TEST_F(ServerKeyTest, KeysAreUniqueFoundAndOrderedAsInSqlite) {
    makeServerTable();
    const QString local = localDatabasePath();
    // Removes whatever rows the program folder came with, so both tables start empty.
    Database::open(local).execute(QStringLiteral("DELETE FROM tblScanReturn"));

    const QStringList onSqlite = add(local, kKeys);
    // Only A-Z fold: "É" and "é" are two keys.
    ASSERT_EQ(onSqlite.mid(0, 4), (QStringList{QStringLiteral("ok"), QStringLiteral("duplicate"),
                                               QStringLiteral("ok"), QStringLiteral("ok")}));
    // The lists are compared key by key, so each key must be accepted or refused alike on both
    // engines.
    EXPECT_EQ(add(m_uri, kKeys), onSqlite);

    const QStringList probes = {QStringLiteral("abc"), QStringLiteral("é"),   QStringLiteral("É"),
                                QStringLiteral("Ω"),   QStringLiteral("I"),   QStringLiteral("İ"),
                                QStringLiteral("Z"),   QStringLiteral("nope")};
    EXPECT_EQ(seek(m_uri, probes), seek(local, probes));
    // Pins one answer outright: é finds its own row and not that of É. The comparison above would
    // also hold if both sides found nothing.
    EXPECT_EQ(seek(local, probes)[1], QStringLiteral("é"));

    // The program's statements on the key field, written for each engine: comparisons, the
    // letter-exact one, an ordering and the find of a prefix, a SET beside a comparison, a
    // literal that looks like one.
    const QString key = pgKeyFold(pgName(ProgramName::kScanValue));
    // The parameter is folded just like the field. With one side left as it is, a key that differs
    // in case would be missed.
    const QString p1 = pgKeyFold(QStringLiteral("$1"));
    const QString from = QStringLiteral(" FROM \"tblScanReturn\" ");
    const QString selectReturn = QStringLiteral("SELECT \"ReturnValue\"") + from;
    const QString selectScan = QStringLiteral("SELECT \"ScanValue\"") + from;
    struct Query {
        QString sqlite;
        QString server;
        const char* param; // UTF-8; none when null
    };
    // The order counts, because the UPDATE changes both databases: it finds ABC through abc,
    // stores the key as abc, and the last query reads it back by its Descrip. In the query with
    // <>, _X excludes _x, and of the keys before b only ABC is left.
    const QList<Query> queries = {
        {QStringLiteral("SELECT ReturnValue FROM tblScanReturn WHERE ScanValue = ?1 COLLATE "
                        "NOCASE"),
         selectReturn + QStringLiteral("WHERE %1 = %2").arg(key, p1), "É"},
        {QStringLiteral("SELECT ReturnValue FROM tblScanReturn WHERE ScanValue = ?1"),
         selectReturn + QStringLiteral("WHERE %1 = %2").arg(key, p1), "ω"},
        {QStringLiteral("SELECT ReturnValue FROM tblScanReturn WHERE ScanValue = ?1 COLLATE "
                        "BINARY"),
         selectReturn + QStringLiteral("WHERE \"ScanValue\"::text COLLATE \"C\" = $1"), "abc"},
        {QStringLiteral("SELECT ReturnValue FROM tblScanReturn WHERE ScanValue = ?1 COLLATE "
                        "BINARY"),
         selectReturn + QStringLiteral("WHERE \"ScanValue\"::text COLLATE \"C\" = $1"), "ABC"},
        {QStringLiteral("SELECT ReturnValue FROM tblScanReturn WHERE (ScanValue <> ?1) AND "
                        "ScanValue < 'b' ORDER BY ScanValue"),
         selectReturn + QStringLiteral("WHERE (%1 <> %2) AND %1 < %3 ORDER BY %1")
                            .arg(key, p1, pgKeyFold(QStringLiteral("'b'"))),
         "_X"},
        {QStringLiteral("SELECT ScanValue FROM tblScanReturn ORDER BY ScanValue"),
         selectScan + QStringLiteral("ORDER BY ") + key, nullptr},
        {QStringLiteral("SELECT ScanValue FROM tblScanReturn ORDER BY ScanValue DESC"),
         selectScan + QStringLiteral("ORDER BY %1 DESC").arg(key), nullptr},
        {QStringLiteral("SELECT ScanValue FROM tblScanReturn WHERE ScanValue >= ?1 ORDER BY "
                        "ScanValue LIMIT 1"),
         selectScan + QStringLiteral("WHERE %1 >= %2 ORDER BY %1 LIMIT 1").arg(key, p1),
         "\xc3\x89"},
        {QStringLiteral("SELECT 'ScanValue = ''X''' FROM tblScanReturn WHERE ScanValue = 'z'"),
         QStringLiteral("SELECT 'ScanValue = ''X'''") + from +
             QStringLiteral("WHERE %1 = %2").arg(key, pgKeyFold(QStringLiteral("'z'"))),
         nullptr},
        {QStringLiteral("UPDATE tblScanReturn SET Descrip = 'u', ScanValue = ?1 WHERE ScanValue "
                        "= ?1"),
         QStringLiteral("UPDATE \"tblScanReturn\" SET \"Descrip\" = 'u', \"ScanValue\" = "
                        "$1::text WHERE %1 = %2")
             .arg(key, p1),
         "abc"},
        {QStringLiteral("SELECT ScanValue FROM tblScanReturn WHERE Descrip = 'u'"),
         selectScan + QStringLiteral("WHERE \"Descrip\" = 'u'"), nullptr},
    };
    Database server = Database::open(m_uri);
    Database sqlite = Database::open(local);
    for (const Query& q : queries) {
        const EngineSql sql{q.sqlite, q.server};
        // A null pointer becomes a null string, which tells rows() to bind nothing.
        const QString param = q.param ? QString::fromUtf8(q.param) : QString();
        SCOPED_TRACE(q.server.toStdString() + " with " + param.toStdString());
        // What SQLite returns is the expected value, so row order and the count of changed rows
        // must agree too.
        EXPECT_EQ(rows(server, sql, param), rows(sqlite, sql, param));
    }
}

TEST_F(ServerKeyTest, SeeksAndTheFindOfAPrefixUseTheKeyIndex) {
    makeServerTable();
    Database db = Database::open(m_uri);
    // The table is empty, so the planner would normally just scan it. The setting makes a scan a
    // last resort without forbidding it, so a condition that doesn't fit the index still shows up
    // as a scan. It holds for this connection, so the plans must be asked for on the same one.
    db.execute(EngineSql{{}, QStringLiteral("SET enable_seqscan = off")});
    const QString key = pgKeyFold(pgName(ProgramName::kScanValue));
    const QString p1 = pgKeyFold(QStringLiteral("$1"));
    // The two forms are the exact seek and the prefix find, which takes the first key at or after
    // the given text. Both depend on the folded field matching the expression the index was built
    // on.
    for (const QString& sql :
         {QStringLiteral("EXPLAIN SELECT \"ReturnValue\" FROM \"tblScanReturn\" WHERE %1 = %2 "
                         "LIMIT 1")
              .arg(key, p1),
          QStringLiteral("EXPLAIN SELECT rowid, \"ScanValue\" FROM \"tblScanReturn\" WHERE %1 >= "
                         "%2 ORDER BY %1 LIMIT 1")
              .arg(key, p1)}) {
        SCOPED_TRACE(sql.toStdString());
        // The short SQLite text is not run here; it only keeps rows() from adding a line with a
        // count of changes.
        const QStringList plan =
            rows(db, EngineSql{QStringLiteral("EXPLAIN"), sql}, QStringLiteral("Ab"));
        EXPECT_TRUE(plan.join(u'\n').contains(QStringLiteral("tblScanReturn_PrimaryKey")))
            << plan.join(u'\n').toStdString();
    }
}

TEST_F(ServerKeyTest, AnOlderKeyIndexIsUpgradedKeepingTheRows) {
    makeServerTable();
    // The shape earlier versions made: the unique index on the field itself.
    const QString name = m_uri.section(u'/', -1);
    // The old index gets the same name as the new one, so the name alone can't tell an upgrade
    // whether there is work to do.
    ASSERT_TRUE(m_server->exec(
        name, QStringLiteral("DROP INDEX \"tblScanReturn_PrimaryKey\"; CREATE UNIQUE INDEX "
                             "\"tblScanReturn_PrimaryKey\" ON \"tblScanReturn\" (\"ScanValue\"); "
                             "INSERT INTO \"tblScanReturn\" (\"ScanValue\", \"ReturnValue\") "
                             "VALUES ('É', 'upper'), ('Key', 'k')")));
    // Shows that the old shape is in force: on the field itself this locale folds É and é
    // together, so é is refused.
    EXPECT_EQ(add(m_uri, {QStringLiteral("é")}), QStringList{QStringLiteral("duplicate")});

    // A login that may use the table but not change its shape keeps working with the old key.
    ASSERT_TRUE(m_server->exec(
        name, QStringLiteral("DROP ROLE IF EXISTS keyclerk; CREATE ROLE keyclerk LOGIN PASSWORD "
                             "'clerk-pw'; GRANT ALL ON \"tblScanReturn\" TO keyclerk")));
    // Same server and database, with only the user in the address replaced.
    const QString clerkUri =
        QString(m_uri).replace(PgServer::user() + u'@', QStringLiteral("keyclerk@"));
    // Stays set until after the seek below, which opens a connection of its own with the clerk's
    // address.
    qputenv("PGPASSWORD", "clerk-pw");
    {
        Database clerk = Database::open(clerkUri);
        // Only a table's owner may replace its index, so for this login the upgrade must leave
        // things as they are and not throw.
        upgradeServerKeys(clerk);
    }
    EXPECT_EQ(seek(clerkUri, {QStringLiteral("KEY")}), QStringList{QStringLiteral("k")});
    qunsetenv("PGPASSWORD");
    // Still a duplicate, so the clerk's call has not changed the index.
    EXPECT_EQ(add(m_uri, {QStringLiteral("é")}), QStringList{QStringLiteral("duplicate")});

    Database db = Database::open(m_uri);
    upgradeServerKeys(db);
    upgradeServerKeys(db); // once is enough
    // After the owner's upgrade é is a key of its own beside É, while KEY still clashes with the
    // stored Key, because A-Z go on folding.
    EXPECT_EQ(add(m_uri, {QStringLiteral("é"), QStringLiteral("KEY")}),
              (QStringList{QStringLiteral("ok"), QStringLiteral("duplicate")}));
    // The rows from before the upgrade are still there and found through the new index: É gives
    // its own value and not that of the é just added.
    EXPECT_EQ(seek(m_uri, {QStringLiteral("É"), QStringLiteral("key")}),
              (QStringList{QStringLiteral("upper"), QStringLiteral("k")}));
}

TEST_F(ServerKeyTest, ValuesWithANulCharacterAreRefusedNotCut) {
    makeServerTable();
    // This row is what a value cut at the NUL would be taken for: a cut seek would find it, and a
    // cut insert would be reported as a duplicate.
    add(m_uri, {QStringLiteral("a")});
    // The NUL is joined on as a character of its own, giving a string of three characters.
    const QString withNul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    // A seek, a parameter of a statement: refused rather than read as "a".
    Database db = Database::open(m_uri);
    Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"));
    rs.setIndex(QStringLiteral("PrimaryKey"));
    EXPECT_EQ(expectAppError([&] { rs.Seek(QStringLiteral("="), withNul); }).number,
              ErrNo::kConversionError);
    // add returns the message for an error other than a duplicate, so the full wording is fixed
    // here and has to change together with the program's text.
    EXPECT_EQ(add(m_uri, {withNul}).first(),
              QStringLiteral("A value holds a NUL character, which the shared database on the "
                             "server cannot store."));

    // Copying a program folder's tables: the row is named and nothing is copied.
    const QString other = m_server->createDatabase(QStringLiteral("k_nul_init"));
    ASSERT_FALSE(other.isEmpty());
    // char(0) builds the NUL inside SQLite, whose text can hold one. The bad row comes second,
    // after a good one, which is the row number the message must give.
    Database::open(localDatabasePath())
        .execute(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue) VALUES "
                                "('fine', 'f'), ('bad', 'x' || char(0) || 'y')"));
    const AppError e = expectAppError([&] { initSharedServer(localDatabasePath(), other); });
    EXPECT_EQ(e.number, ErrNo::kConversionError);
    EXPECT_TRUE(e.description.contains(QStringLiteral("Row 2 of tblScanReturn")) &&
                e.description.contains(QStringLiteral("ReturnValue")))
        << e.description.toStdString();
    // Not even an empty table may remain, so a failed copy leaves the database as it was and can
    // be run again once the row is corrected.
    EXPECT_TRUE(Database::open(other).tableNames().isEmpty());
}

} // namespace

// The engine on a shared database on a real PostgreSQL server: the same operations as on
// SQLite (seeks ignoring letter case, cursors, changes, the server's SQL texts, statements,
// transactions), and clear refusals, without a password, for bad addresses and logins.
#include "ExpectAppError.h"
#include "PgServer.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/ServerSchema.h"

#include <gtest/gtest.h>
#include <iostream>

namespace {

// A statement written for the server alone.
EngineSql pg(const char* sql) {
    // The first member, the SQLite text, stays empty, so a statement made here carries server SQL
    // alone.
    return EngineSql{{}, QString::fromUtf8(sql)};
}

// Each test works on a database of its own, named after the test, so rows changed by one test do
// not reach another. The tests share only the server and open their own connections from m_uri.
class ServerDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_server = PgServer::shared();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use m_server and m_uri without checking them again.
        ASSERT_NE(m_server, nullptr);
        QString error;
        // The name is "t_" plus the test's name in lower case. PostgreSQL by default cuts
        // identifiers at 63 bytes, so a very long test name would no longer match its database.
        m_uri = m_server->createDatabase(
            QStringLiteral("t_") +
                QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                    .toLower(),
            &error);
        ASSERT_FALSE(m_uri.isEmpty()) << error.toStdString();
        Database db = Database::open(m_uri);
        createServerTable(db, QStringLiteral("tblScanReturn"),
                          {{QStringLiteral("ScanValue"), FieldType::kText, 255},
                           {QStringLiteral("ReturnValue"), FieldType::kText, 255},
                           {QStringLiteral("Descrip"), FieldType::kText, 255},
                           {QStringLiteral("Reserved"), FieldType::kText, 50},
                           {QStringLiteral("Unit"), FieldType::kDouble, 0}},
                          QStringLiteral("ScanValue"));
        // The tests count on these two rows: key ABC with a Unit of 2.5, and key X1 without a
        // Unit. Descrip and Reserved stay null in both.
        db.execute(pg("INSERT INTO \"tblScanReturn\" (\"ScanValue\", \"ReturnValue\", \"Unit\") "
                      "VALUES ('ABC', 'Widget', 2.5), ('X1', 'B(2)', NULL)"));
    }

    PgServer* m_server = nullptr;
    QString m_uri;
};

TEST_F(ServerDatabaseTest, TableRecordsetSeeksWithoutRegardToCaseAndChangesRows) {
    Database db = Database::open(m_uri);
    // The table was created as tblScanReturn, so this lookup also shows that table names are
    // matched without regard to case.
    const QList<FieldInfo> fields = db.fields(QStringLiteral("TBLSCANRETURN"));
    ASSERT_EQ(fields.size(), 5); // the server's row id is no field
    EXPECT_EQ(fields[0].name, QStringLiteral("ScanValue"));
    EXPECT_EQ(fields[0].type, FieldType::kText);
    EXPECT_EQ(fields[0].size, 255);
    EXPECT_EQ(fields[4].type, FieldType::kDouble);
    EXPECT_TRUE(db.tableNames().contains(QStringLiteral("tblScanReturn")));

    Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"));
    EXPECT_GT(rs.RecordCount(), 0);
    // Seek looks its key up in the index chosen here, so this comes before the first Seek.
    rs.setIndex(QStringLiteral("PrimaryKey"));
    rs.Seek(QStringLiteral("="), QStringLiteral("abc"));
    ASSERT_FALSE(rs.NoMatch());
    EXPECT_EQ(rs.value(QStringLiteral("ReturnValue")).toString(), QStringLiteral("Widget"));
    // Fields can also be read by position, counted from 0 in the order of creation: 4 is Unit.
    EXPECT_DOUBLE_EQ(rs.value(4).toDouble(), 2.5);
    rs.Seek(QStringLiteral("="), QStringLiteral("nope"));
    EXPECT_TRUE(rs.NoMatch());

    rs.AddNew();
    // The key holds both a single and a double quote, so it is stored and found again only if
    // values reach the server as data and do not end a literal or a quoted name early.
    rs.setValue(QStringLiteral("ScanValue"), QStringLiteral("it's \"q\""));
    rs.setValue(QStringLiteral("ReturnValue"), QStringLiteral("Quote"));
    rs.Update();
    // A key that differs only in letter case is a duplicate, as on SQLite.
    rs.AddNew();
    rs.setValue(QStringLiteral("ScanValue"), QStringLiteral("x1"));
    // The clash with X1 shows up when the row is written, so Update throws and not setValue.
    EXPECT_EQ(expectAppError([&] { rs.Update(); }).number, ErrNo::kDuplicateKey);
    // The refused row is dropped so that the Seek and Edit below start without a pending change.
    rs.CancelUpdate();

    rs.Seek(QStringLiteral("="), QStringLiteral("IT'S \"Q\""));
    ASSERT_FALSE(rs.NoMatch());
    // Edit works on the row the Seek has just found, which is why NoMatch is asserted first. The
    // whole number 3 goes into a double field and is read back as "3" in the walk below.
    rs.Edit();
    rs.setValue(QStringLiteral("Unit"), 3);
    rs.Update();
    rs.Seek(QStringLiteral("="), QStringLiteral("x1"));
    ASSERT_FALSE(rs.NoMatch());
    // With X1 gone, ABC and the quoted key are what the walk below must find.
    rs.Delete();

    // Walk in stored order.
    QStringList keys;
    for (rs.MoveFirst(); !rs.atEOF(); rs.MoveNext()) {
        keys << rs.text(QStringLiteral("ScanValue")) + u'=' + rs.value(4).toString();
    }
    EXPECT_EQ(keys, (QStringList{QStringLiteral("ABC=2.5"), QStringLiteral("it's \"q\"=3")}));
    // The last Update closed the edit and the walk opened no other, so a value can't be set now.
    EXPECT_EQ(expectAppError([&] { rs.setValue(QStringLiteral("ScanValue"), {}); }).number,
              ErrNo::kUpdateWithoutEdit);
}

TEST_F(ServerDatabaseTest, ProgramSqlQueriesStatementsAndTransactions) {
    Database db = Database::open(m_uri);
    // The server's own SQL: || and chr(), a case-blind comparison.
    Recordset q = db.openRecordset(
        pg("SELECT \"ScanValue\" || chr(124) || \"ReturnValue\" AS Both FROM \"tblScanReturn\" "
           "WHERE ((\"ScanValue\" = 'abc')) ORDER BY \"ScanValue\" DESC"));
    ASSERT_FALSE(q.atEOF());
    // The literal 'abc' finds ABC without any folding in the SQL, and chr(124) is the bar between
    // the two values. PostgreSQL turns the unquoted alias Both into lower case, so the field name
    // is matched without regard to case too.
    EXPECT_EQ(q.value(QStringLiteral("Both")).toString(), QStringLiteral("ABC|Widget"));

    // An updatable query result, with the same fields as the table.
    Recordset all = db.openRecordset(pg("SELECT * FROM \"tblScanReturn\" ORDER BY \"ScanValue\""));
    EXPECT_EQ(all.fieldCount(), 5);
    // The result opens on its first row, ABC in this ordering, so no move is needed before Edit.
    // The Descrip written here is read back near the end of the test.
    all.Edit();
    all.setValue(QStringLiteral("Descrip"), QStringLiteral("first"));
    all.Update();
    // FindFirst takes a bare condition, without the word WHERE, and moves within the rows of the
    // open result.
    all.FindFirst(pg("\"ScanValue\" = 'x1'"));
    ASSERT_FALSE(all.NoMatch());
    EXPECT_EQ(all.value(1).toString(), QStringLiteral("B(2)"));

    // Prepared once, outside both transactions, so the same statement must still work after the
    // first one is rolled back.
    Statement ins = db.prepare(
        pg("INSERT INTO \"tblScanReturn\" (\"ScanValue\", \"ReturnValue\") VALUES ($1, $2)"));
    {
        Database::Transaction tx(db);
        for (const char* key : {"k1", "k2"}) {
            ins.bind(1, QString::fromLatin1(key));
            ins.bind(2, QStringLiteral("r"));
            ins.step();
            // The statement is reset after each run, before the next values are bound and it is
            // stepped again.
            ins.reset();
        }
        // Left without commit: rolled back.
    }
    Statement count =
        db.prepare(pg("SELECT count(*) FROM \"tblScanReturn\" WHERE \"ScanValue\" LIKE 'K%'"));
    ASSERT_TRUE(count.step());
    // Without the rollback this would be 2. The pattern is in upper case and the keys in lower
    // case; the count of 1 further down shows that LIKE does match them, so 0 here really means
    // that no row stayed.
    EXPECT_EQ(count.column(0).toInt(), 0);
    {
        Database::Transaction tx(db);
        ins.bind(1, QStringLiteral("k1"));
        ins.bind(2, {});
        ins.step();
        tx.commit();
    }
    // Reset makes the next step run the query again, so that it counts the row committed in
    // between.
    count.reset();
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column(0).toInt(), 1);

    // execute returns the number of rows changed: K1 removes the one row stored as k1.
    EXPECT_EQ(db.execute(pg("DELETE FROM \"tblScanReturn\" WHERE \"ScanValue\" = 'K1'")), 1);
    Recordset d = db.openRecordset(
        pg("SELECT \"Descrip\" FROM \"tblScanReturn\" WHERE \"ScanValue\" = 'abc'"));
    EXPECT_EQ(d.value(0).toString(), QStringLiteral("first"));

    // The new field is added behind the existing ones, so last() finds it, with its size of 20.
    db.createField(QStringLiteral("tblscanreturn"), QStringLiteral("Extra"), FieldType::kText, 20);
    EXPECT_EQ(db.fields(QStringLiteral("tblScanReturn")).last().size, 20);
    EXPECT_EQ(expectAppError([&] { db.execute(pg("SELECT * FROM \"tblNoSuch\"")); }).number,
              ErrNo::kTableNotFound);

    // A statement given fewer values than it takes is its own fault, not a lost connection:
    // nobody should connect again for it, and the connection goes on working.
    Statement twoValues = db.prepare(pg("SELECT \"ReturnValue\" FROM \"tblScanReturn\" WHERE "
                                        "\"ScanValue\" = $1 OR \"Descrip\" = $2"));
    // Only the first of the two parameters gets a value, so the step below must fail.
    twoValues.bind(1, QStringLiteral("abc"));
    EXPECT_NE(expectAppError([&] { twoValues.step(); }).number, ErrNo::kServerConnection);
    // No row has this key, so the answer is 0 rows; what matters is that the same connection still
    // answers at all.
    EXPECT_EQ(db.execute(pg("DELETE FROM \"tblScanReturn\" WHERE \"ScanValue\" = 'none'")), 0);
}

TEST_F(ServerDatabaseTest, FieldsOfOtherTablesNamedLikeKeywordsLeaveTheSqlAlone) {
    // Another program's table in the same schema.
    ASSERT_TRUE(m_server->exec(m_uri.section(u'/', -1),
                               QStringLiteral("CREATE TABLE other (\"desc\" text, \"Order\" int, "
                                              "\"by\" int, \"WHERE\" text)")));
    Database db = Database::open(m_uri);
    Statement st = db.prepare(pg("SELECT \"ScanValue\" FROM \"tblScanReturn\" WHERE "
                                 "\"ReturnValue\" IS NOT NULL ORDER BY \"ScanValue\" DESC"));
    QStringList keys;
    while (st.step()) {
        keys << st.column(0).toString();
    }
    // Descending order puts X1 before ABC. Were ORDER, BY or DESC taken for the other table's
    // fields and quoted, the statement would fail or lose its ordering.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("X1"), QStringLiteral("ABC")}));
}

TEST_F(ServerDatabaseTest, ReadersSeeTheOldTableUntilAWriterCommitsAndNeverWait) {
    Database writer = Database::open(m_uri);
    Database reader = Database::open(m_uri, 0); // a lock would fail at once, not wait
    Recordset scan = reader.openRecordset(QStringLiteral("tblScanReturn"));
    scan.setIndex(QStringLiteral("PrimaryKey"));
    // The lookups share one open recordset, so the ones after the commit show that each Seek reads
    // the current rows and not a copy kept from opening.
    const auto lookup = [&](const char* key) {
        scan.Seek(QStringLiteral("="), QString::fromLatin1(key));
        return scan.NoMatch() ? QStringLiteral("<none>") : scan.text(QStringLiteral("ReturnValue"));
    };
    {
        // Both connections run in this one thread: a reader that waited for the writer could not
        // be released, because the commit comes only after the lookups.
        Database::Transaction import(writer);
        writer.execute(
            pg("UPDATE \"tblScanReturn\" SET \"ReturnValue\" = 'new' WHERE \"ScanValue\" "
               "= 'abc'"));
        writer.execute(pg("DELETE FROM \"tblScanReturn\" WHERE \"ScanValue\" = 'X1'"));
        writer.execute(pg("INSERT INTO \"tblScanReturn\" (\"ScanValue\", \"ReturnValue\") VALUES "
                          "('n1', 'added')"));
        // The writer has changed, deleted and added a row by now, but none of it is committed, so
        // the reader must still find the two seeded rows and no n1.
        EXPECT_EQ(lookup("ABC"), QStringLiteral("Widget"));
        EXPECT_EQ(lookup("x1"), QStringLiteral("B(2)"));
        EXPECT_EQ(lookup("N1"), QStringLiteral("<none>"));
        import.commit();
    }
    EXPECT_EQ(lookup("ABC"), QStringLiteral("new"));
    EXPECT_EQ(lookup("x1"), QStringLiteral("<none>"));
    EXPECT_EQ(lookup("N1"), QStringLiteral("added"));
}

TEST_F(ServerDatabaseTest, BadAddressesAndRefusedLoginsSayWhyWithoutThePassword) {
    // Roles belong to the whole server and not to one database, so a clerk left by an earlier run
    // is dropped first.
    ASSERT_TRUE(m_server->exec(QStringLiteral("postgres"),
                               QStringLiteral("DROP ROLE IF EXISTS clerk; CREATE ROLE clerk LOGIN "
                                              "PASSWORD 'right-one'")));
    // This is not clerk's password, so logins with it fail, and the loop can search every message
    // for it.
    const QString secret = QStringLiteral("Sup3rSecret");
    const QString base = QStringLiteral("127.0.0.1:%1").arg(m_server->port());
    struct Case {
        QString uri;
        bool wrongPassword;
    };
    // The password appears after the user name, as a query parameter, behind a space or a tab, and
    // under a keyword written with an escape, since an address that can't be parsed may be quoted
    // in an error message. The text with %64 is joined on after arg, so arg does not see it as a
    // place marker.
    const QList<Case> cases = {
        {QStringLiteral("postgresql://orvane@127.0.0.1:1/x"), false},              // no server
        {QStringLiteral("postgresql://orvane@%1/no_such_db").arg(base), false},    // no database
        {QStringLiteral("postgresql://nobody_here@%1/postgres").arg(base), false}, // no user
        {QStringLiteral("postgresql://clerk@%1/postgres").arg(base), true},        // bad password
        {QStringLiteral("postgresql://clerk:%1@%2/postgres").arg(secret, base), false},
        {QStringLiteral("postgres://clerk@%1/postgres?password=%2").arg(base, secret), false},
        {QStringLiteral("postgresql://clerk:a %1@%2/postgres").arg(secret, base), false},
        {QStringLiteral("postgresql://clerk:a\t%1@%2/postgres").arg(secret, base), false},
        {QStringLiteral("postgres://clerk@%1/postgres?password=a\t%2").arg(base, secret), false},
        {QStringLiteral("postgres://clerk@%1/postgres?passwor").arg(base) + QStringLiteral("%64=") +
             secret,
         false}, // the keyword with an escape
        {QStringLiteral("postgresql://orvane@%1/postgres?sslmode=require").arg(base), false},
        {QStringLiteral("postgresql://orvane@[::1/x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri.toStdString());
        if (c.wrongPassword) {
            // libpq takes the password from this variable when the address has none, so the server
            // refuses the login itself.
            qputenv("PGPASSWORD", secret.toUtf8());
        }
        const AppError e = expectAppError([&] { Database::open(c.uri); });
        // Cleared right after the attempt, so that later cases do not log in with this password.
        qunsetenv("PGPASSWORD");
        // Setting this variable prints the messages, to read their wording; the checks do not
        // depend on it.
        if (qEnvironmentVariableIsSet("ORVANE_SHOW_MESSAGES")) {
            std::cerr << e.description.toStdString() << '\n';
        }
        EXPECT_EQ(e.number, ErrNo::kServerConnection);
        EXPECT_FALSE(e.description.contains(secret)) << e.description.toStdString();
        EXPECT_FALSE(e.description.contains(m_server->password()));
    }
}

} // namespace

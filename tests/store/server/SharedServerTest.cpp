// A shared database on a server as the program uses it: creating and upgrading the shared
// tables from a program folder (also through orvane-import --init-shared), the settings
// check of a typed URI, and DatabasePath's question while the server is away.
#include "ExpectAppError.h"
#include "PgServer.h"
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"
#include "core/AppSettings.h"
#include "core/ErrorNumbers.h"
#include "scan/SharedDatabaseQuestion.h"
#include "store/Database.h"
#include "store/ServerSchema.h"
#include "store/Settings.h"
#include "ui/settings/SharedDatabase.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Checks what reaches the server by comparing two sides: local() writes into the database of a
// temporary program folder, initSharedServer() or the orvane-import program carries the data over,
// and lookup() and count() read the server back. SetUp() gives each test a server database of its
// own, still without tables, and puts known rows into the local one, so a test has to run the init
// step before it can look anything up. Tests that start orvane-import pass it the folder, and
// where sharing is wanted they first store the URI in the local tblSettings. The last test works
// on the settings record in memory instead, and on a second server that it can stop.
class SharedServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here ends SetUp, and GoogleTest then skips the test body, so the tests
        // can rely on the folder, the server and the URI being there.
        ASSERT_TRUE(m_folder.hasDeliveredDatabases());
        m_server = PgServer::shared();
        ASSERT_NE(m_server, nullptr);
        QString error;
        // The test's own name goes into the database name, so tests that share the one server do
        // not see each other's tables. An empty URI is how a failure shows, with the reason in
        // error.
        m_uri = m_server->createDatabase(
            QStringLiteral("s_") +
                QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                    .toLower(),
            &error);
        ASSERT_FALSE(m_uri.isEmpty()) << error.toStdString();
        // The C++ escapes make this a real tab and a single backslash. PostgreSQL's COPY text
        // format gives both a special meaning, so a copy that did not escape them would change the
        // value. The second row also has NULL for Unit, while the first has a number.
        local(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) VALUES "
                             "('A1', 'alpha', 1), ('b2', 'beta\ttab\\back', NULL)"));
        local(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription, ScanCode) VALUES "
                             "('bad', 'x')"));
    }
    // The connection lasts for this one statement, so the test holds no handle on the local file
    // when initSharedServer() or a child process opens it afterwards.
    void local(const QString& sql) {
        Database db = Database::open(localDatabasePath());
        db.execute(sql);
    }
    QString lookup(const QString& key) {
        Database db = Database::open(m_uri);
        Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"));
        rs.setIndex(QStringLiteral("PrimaryKey"));
        rs.Seek(QStringLiteral("="), key);
        return rs.NoMatch() ? QStringLiteral("<none>") : rs.text(QStringLiteral("ReturnValue"));
    }
    long long count(const QString& table) {
        Database db = Database::open(m_uri);
        // The first text of an EngineSql is for SQLite and the second for the server, so this runs
        // on a server only. The table name is quoted because PostgreSQL folds unquoted names to
        // lower case.
        Statement st =
            db.prepare(EngineSql{{}, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)});
        st.step();
        return st.column(0).toLongLong();
    }

    TempProgramFolder m_folder;
    PgServer* m_server = nullptr;
    // The server database of the running test; an empty URI never gets past SetUp.
    QString m_uri;
};

TEST_F(SharedServerTest, InitCopiesTheFourTablesAndUpgradesWithoutEmptying) {
    // A server table of an older shape, with a row of its own and a key the local copy
    // also has (in other letter case).
    {
        Database db = Database::open(m_uri);
        // This shape has no Unit field and has one named Reserved that stands last, so the init
        // step must add to a table that exists instead of creating it.
        createServerTable(db, QStringLiteral("tblScanReturn"),
                          {{QStringLiteral("ScanValue"), FieldType::kText, 255},
                           {QStringLiteral("ReturnValue"), FieldType::kText, 255},
                           {QStringLiteral("Descrip"), FieldType::kText, 255},
                           {QStringLiteral("Reserved"), FieldType::kText, 50}},
                          QStringLiteral("ScanValue"));
        // 'server-only' has no local counterpart and must survive. 'a1' meets the local 'A1', and
        // there the local value must win: 'old' becomes 'alpha'.
        db.execute(EngineSql{{},
                             QStringLiteral("INSERT INTO \"tblScanReturn\" (\"ScanValue\", "
                                            "\"ReturnValue\") VALUES ('server-only', 'kept'), "
                                            "('a1', 'old')")});
    }
    initSharedServer(localDatabasePath(), m_uri);
    EXPECT_EQ(lookup(QStringLiteral("SERVER-ONLY")), QStringLiteral("kept"));
    EXPECT_EQ(lookup(QStringLiteral("a1")), QStringLiteral("alpha"));
    EXPECT_EQ(lookup(QStringLiteral("B2")), QStringLiteral("beta\ttab\\back"));
    {
        Database db = Database::open(m_uri);
        // A column added to an existing table goes to the end, so Unit comes after Reserved here.
        EXPECT_EQ(db.fields(QStringLiteral("tblScanReturn")).last().name, QStringLiteral("Unit"));
        // These three tables were not on the server before, so they are created from nothing and
        // must have as many fields as their local counterparts.
        for (const char* t : {"tblManual", "tblAppendStr", "tblImportErrors"}) {
            EXPECT_EQ(db.fields(QString::fromLatin1(t)).size(),
                      Database::open(localDatabasePath()).fields(QString::fromLatin1(t)).size())
                << t;
        }
    }
    // The test adds no rows to tblAppendStr itself, so what is counted came with the program
    // folder. The number is kept to compare with after the second run.
    const long long patterns = count(QStringLiteral("tblAppendStr"));
    EXPECT_GT(patterns, 0);
    // Again: nothing doubles.
    initSharedServer(localDatabasePath(), m_uri);
    EXPECT_EQ(count(QStringLiteral("tblImportErrors")), 1);
    EXPECT_EQ(count(QStringLiteral("tblAppendStr")), patterns);
    // The three are server-only, a1 and b2; the local A1 went into the server's a1 and did not
    // become a fourth row.
    EXPECT_EQ(count(QStringLiteral("tblScanReturn")), 3);

    // A failure part way leaves the server as it was: all or nothing.
    local(QStringLiteral("DROP TABLE tblImportErrors"));
    local(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue) VALUES ('new', 'n')"));
    // With the local tblImportErrors gone, the run cannot finish. The row 'new' was added just
    // before as a marker: it is missing on the server afterwards, so nothing of the failed run was
    // kept.
    EXPECT_EQ(expectAppError([&] { initSharedServer(localDatabasePath(), m_uri); }).number,
              ErrNo::kTableNotFound);
    EXPECT_EQ(lookup(QStringLiteral("new")), QStringLiteral("<none>"));
}

TEST_F(SharedServerTest, ImportToolInitsAndFailsWithAMessageWithoutPassword) {
    // ORVANE_BIN_DIR is a string literal set by the build, which is why it can be joined to the
    // program name without an operator.
    const QString tool = QStringLiteral(ORVANE_BIN_DIR "/orvane-import");
    QProcess p;
    p.start(tool,
            {QStringLiteral("--folder"), m_folder.path(), QStringLiteral("--init-shared"), m_uri});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(lookup(QStringLiteral("a1")), QStringLiteral("alpha"));

    QString withPassword = m_uri;
    // Puts a password after the user name in the URI. If the URI did not contain "orvane@",
    // nothing would be replaced, the tool would succeed as before and the exit code check below
    // would fail.
    withPassword.replace(QStringLiteral("orvane@"), QStringLiteral("orvane:Hush123@"));
    p.start(tool, {QStringLiteral("--folder"), m_folder.path(), QStringLiteral("--init-shared"),
                   withPassword});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // The message has to name the reason, a password in the URI, but must not repeat the password,
    // as error output can end up in logs.
    EXPECT_TRUE(err.contains(QStringLiteral("password"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Hush123"))) << err.toStdString();
}

TEST_F(SharedServerTest, ImportWithSharingOnWritesToTheServerOnly) {
    initSharedServer(localDatabasePath(), m_uri);
    // The tool is a process of its own and cannot see this test's memory, so sharing is turned on
    // in the local tblSettings, where -1 stands for yes.
    local(
        QStringLiteral("UPDATE tblSettings SET IsDBShared = -1, SharedDataBase = '%1'").arg(m_uri));
    {
        Database db = Database::open(m_uri);
        db.execute(EngineSql{{},
                             QStringLiteral("INSERT INTO \"tblScanReturn\" (\"ScanValue\", "
                                            "\"ReturnValue\", \"Unit\") VALUES ('GONE', 'x', 1), "
                                            "('UPD', 'x', 1)")});
    }
    QFile csv(m_folder.filePath(QStringLiteral("items.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    // The return value comes first and the scan value second. B-770 is new (added), upd meets UPD
    // in other letter case (updated), GONE has the same text in both fields (deleted), and the
    // last line has no scan value (rejected). That gives the four ones in the expected output.
    csv.write("ABC-1,B-770,Blue widget\r\nnew,upd\nGONE,GONE\r\nno scan,\r\n");
    // Closing writes out what QFile still buffers; the tool could otherwise read a shorter file.
    csv.close();
    QProcess p;
    p.start(QStringLiteral(ORVANE_BIN_DIR "/orvane-import"),
            {QStringLiteral("--folder"), m_folder.path(), csv.fileName()});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardOutput()),
              QStringLiteral("added 1, updated 1, deleted 1, rejected 1, excluded 0\n"));
    EXPECT_EQ(lookup(QStringLiteral("b-770")), QStringLiteral("ABC-1"));
    EXPECT_EQ(lookup(QStringLiteral("UPD")), QStringLiteral("new"));
    EXPECT_EQ(lookup(QStringLiteral("GONE")), QStringLiteral("<none>"));
    Database db = Database::open(localDatabasePath());
    // B-770 is the key the import added on the server, so finding it here would mean that the tool
    // wrote to the local table too.
    Recordset rs =
        db.openRecordset(QStringLiteral("SELECT * FROM tblScanReturn WHERE ScanValue = 'B-770'"));
    EXPECT_TRUE(rs.atEOF()) << "the local table is untouched";
}

// A saved QuickBooks company document goes to the server as well: the server's address is
// no file name to look for.
TEST_F(SharedServerTest, AQuickBooksDocumentImportsIntoTheServer) {
    initSharedServer(localDatabasePath(), m_uri);
    local(
        QStringLiteral("UPDATE tblSettings SET IsDBShared = -1, SharedDataBase = '%1'").arg(m_uri));
    QFile doc(m_folder.filePath(QStringLiteral("shop.qbxml")));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    // One item with a Barcode field of its own, followed by the definition of that field. The
    // barcode 0123 becomes the scan value and the full name Hardware:Bolt the return value.
    doc.write("<?xml version=\"1.0\" ?>\n<QBXML><QBXMLMsgsRs>\n"
              "<ItemQueryRs requestID=\"1\" statusCode=\"0\" statusSeverity=\"Info\" "
              "statusMessage=\"Status OK\">\n<ItemInventoryRet><Name>Bolt</Name>"
              "<FullName>Hardware:Bolt</FullName><DataExtRet><OwnerID>0</OwnerID>"
              "<DataExtName>Barcode</DataExtName><DataExtType>STR255TYPE</DataExtType>"
              "<DataExtValue>0123</DataExtValue></DataExtRet></ItemInventoryRet>\n"
              "</ItemQueryRs>\n<DataExtDefQueryRs requestID=\"2\" statusCode=\"0\" "
              "statusSeverity=\"Info\" statusMessage=\"Status OK\"><DataExtDefRet>"
              "<OwnerID>0</OwnerID><DataExtName>Barcode</DataExtName>"
              "<DataExtType>STR255TYPE</DataExtType></DataExtDefRet></DataExtDefQueryRs>\n"
              "</QBXMLMsgsRs></QBXML>\n");
    doc.close();
    QProcess p;
    p.start(QStringLiteral(ORVANE_BIN_DIR "/orvane-import"),
            {QStringLiteral("--folder"), m_folder.path(), QStringLiteral("--accounting"),
             QStringLiteral("QuickBooks"), doc.fileName()});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardOutput()),
              QStringLiteral("added 1, updated 0, deleted 0, rejected 0, excluded 0\n"));
    // The leading zero must survive, so the barcode has to be handled as text and not as a number.
    EXPECT_EQ(lookup(QStringLiteral("0123")), QStringLiteral("Hardware:Bolt"));
}

TEST_F(SharedServerTest, SettingsCheckAcceptsAServerUriAndRefusesBadOnes) {
    initSharedServer(localDatabasePath(), m_uri);
    {
        Database db = Database::open(m_uri);
        // Takes the tables back to an older state in two ways, a missing field and a pattern
        // without <RetVal>, to see that the settings check also upgrades what it accepts.
        db.execute(
            EngineSql{{}, QStringLiteral("ALTER TABLE \"tblImportErrors\" DROP COLUMN \"Unit\"")});
        db.execute(EngineSql{{},
                             QStringLiteral("INSERT INTO \"tblAppendStr\" (\"Name\", \"String\") "
                                            "VALUES ('p', '<TAB>')")});
    }
    {
        // No message is expected here: a valid server is accepted without a question.
        ScriptedPrompter none;
        EXPECT_TRUE(ValidateSharedDatabase(m_uri, none, appSettings().AppTitle));
    }
    Database db = Database::open(m_uri);
    EXPECT_EQ(db.fields(QStringLiteral("tblImportErrors")).last().name, QStringLiteral("Unit"));
    // The row put in as 'p' must now be found as 'P', with <RetVal> placed in front of its old
    // string.
    Recordset rs = db.openRecordset(EngineSql{
        {}, QStringLiteral("SELECT \"String\" FROM \"tblAppendStr\" WHERE \"Name\" = 'P'")});
    EXPECT_EQ(rs.value(0).toString(), QStringLiteral("<RetVal><TAB>"));

    QString withPassword = m_uri;
    withPassword.replace(QStringLiteral("orvane@"), QStringLiteral("orvane:Hush123@"));
    QString noTables = m_server->createDatabase(QStringLiteral("s_empty"));
    // Three different reasons for a refusal: a password in the URI, a database without the shared
    // tables, and an address where no server is expected to answer. The user sees the same message
    // for each.
    for (const QString& bad :
         {withPassword, noTables, QStringLiteral("postgresql://orvane@127.0.0.1:1/x")}) {
        ScriptedPrompter p;
        p.expectMessage(QStringLiteral("\r\nIs Not a Valid Shared Database"), PromptAnswer::Ok);
        EXPECT_FALSE(ValidateSharedDatabase(bad, p, appSettings().AppTitle));
        // An ASSERT, because the next line calls front(), which must not be done on an empty list.
        ASSERT_EQ(p.shown().size(), 1u);
        EXPECT_FALSE(p.shown().front().text.contains(QStringLiteral("Hush123")));
    }
}

TEST_F(SharedServerTest, DatabasePathAsksWhileTheServerIsAway) {
    // A cluster of this test's own, as it is stopped and started again.
    PgServer own;
    QString error;
    ASSERT_TRUE(own.start(&error)) << error.toStdString();
    const QString uri = own.createDatabase(QStringLiteral("away"), &error);
    ASSERT_FALSE(uri.isEmpty()) << error.toStdString();
    // A reference to the settings record itself, so what is set here is what DatabasePath() reads,
    // and what it changes shows up in s.
    AppSettingsRecord& s = appSettings();
    s.IsDBShared = true;
    s.SharedDataBase = uri;
    EXPECT_EQ(DatabasePath(), uri);

    ASSERT_TRUE(own.kill());
    {
        // Retry asks again while the server is still away; Cancel falls back to local.
        ScriptedPrompter p;
        // The answers are used in this order: Retry leads to a second attempt and so to a second
        // question, and Cancel ends it. DatabasePath() takes no prompter as an argument, so p has
        // to exist before the call and outlive it.
        p.expectMessage(QStringLiteral("Lost Connection to Shared Database\r\nAt ") + uri,
                        PromptAnswer::Retry);
        p.expectMessage(QStringLiteral("Lost Connection"), PromptAnswer::Cancel);
        EXPECT_EQ(DatabasePath(), localDatabasePath());
    }
    // Cancel also turns sharing off in the settings record. That is why the flag is set again
    // below before the server is tried once more.
    EXPECT_FALSE(s.IsDBShared);
    // Back again: no question, the server is used.
    ASSERT_TRUE(own.restart(&error)) << error.toStdString();
    s.IsDBShared = true;
    ScriptedPrompter none;
    EXPECT_EQ(DatabasePath(), uri);
}

} // namespace

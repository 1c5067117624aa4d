// A shared database on a server holds other programs' tables too: whatever fields they have,
// the program's own statements keep working. A command only SQLite can run is refused on a
// server with a message, never answered with an empty result. (Key comparisons in every form:
// StoreContractTest.)
#include "ExpectAppError.h"
#include "PgServer.h"
#include "TempProgramFolder.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/MaintenanceStore.h"
#include "store/ServerSchema.h"
#include "store/Settings.h"
#include "store/TranslationTableStore.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>

namespace {

class ServerFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases());
        m_server = PgServer::shared();
        ASSERT_NE(m_server, nullptr);
        m_name =
            QStringLiteral("f_") +
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                .toLower();
        QString error;
        m_uri = m_server->createDatabase(m_name, &error);
        ASSERT_FALSE(m_uri.isEmpty()) << error.toStdString();
    }

    // Runs orvane-import on the test's program folder; its standard output, or the failure.
    std::string importTool(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(ORVANE_BIN_DIR "/orvane-import"),
                QStringList{QStringLiteral("--folder"), m_folder.path()} + args);
        if (!p.waitForFinished(60000)) {
            return "<did not end>";
        }
        return (p.exitCode() == 0 ? p.readAllStandardOutput() : p.readAllStandardError())
            .toStdString();
    }

    std::string lookup(const QString& key) {
        Database db = Database::open(m_uri);
        Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"));
        rs.setIndex(QStringLiteral("PrimaryKey"));
        rs.Seek(QStringLiteral("="), key);
        return rs.NoMatch() ? "<none>" : rs.text(QStringLiteral("ReturnValue")).toStdString();
    }

    TempProgramFolder m_folder;
    PgServer* m_server = nullptr;
    QString m_name;
    QString m_uri;
};

TEST_F(ServerFaultsTest, ForeignTablesWithFieldsNamedLikeKeywordsLeaveInitAndImportsWorking) {
    // Another program's tables, before the shared tables are made and after.
    ASSERT_TRUE(m_server->exec(m_name, QStringLiteral("CREATE TABLE other_app (key text, \"left\" "
                                                      "int, \"right\" int, \"order\" int, text "
                                                      "text, \"user\" text)")));
    {
        Database local = Database::open(localDatabasePath());
        local.execute(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) "
                                     "VALUES ('A1', 'alpha', 1), ('GONE', 'x', 1)"));
    }
    const std::string initialised = "The shared tables are on " + m_uri.toStdString() + ".\n";
    EXPECT_EQ(importTool({QStringLiteral("--init-shared"), m_uri}), initialised);
    ASSERT_EQ(lookup(QStringLiteral("a1")), "alpha");

    ASSERT_TRUE(m_server->exec(
        m_name, QStringLiteral("CREATE TABLE \"Later\" (\"Key\" text, \"LEFT\" int, \"Right\" "
                               "int, \"Order\" int, \"Text\" text, \"User\" text, \"Join\" int, "
                               "\"Select\" int, \"Using\" int, \"Filter\" int)")));
    Database::open(localDatabasePath())
        .execute(QStringLiteral("UPDATE tblSettings SET IsDBShared = -1, SharedDataBase = '%1'")
                     .arg(m_uri));
    QFile csv(m_folder.filePath(QStringLiteral("items.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("B-1,new1,d\r\nalpha2,A1\r\nGONE,GONE\r\n");
    csv.close();
    EXPECT_EQ(importTool({csv.fileName()}),
              "added 1, updated 1, deleted 1, rejected 0, excluded 0\n");
    EXPECT_EQ(lookup(QStringLiteral("NEW1")), "B-1");
    EXPECT_EQ(lookup(QStringLiteral("a1")), "alpha2");
    EXPECT_EQ(lookup(QStringLiteral("gone")), "<none>");
    // Initialising again over the foreign tables keeps the rows.
    EXPECT_EQ(importTool({QStringLiteral("--init-shared"), m_uri}), initialised);
    EXPECT_EQ(lookup(QStringLiteral("new1")), "B-1");
}

TEST_F(ServerFaultsTest, AnIntegrityCheckIsRefusedWithAMessageNotAnsweredEmpty) {
    initSharedServer(localDatabasePath(), m_uri);
    Database db = Database::open(m_uri);
    MaintenanceStore maintenance(db);
    const std::function<void()> checks[] = {[&] { maintenance.integrityCheck(); },
                                            [&] { maintenance.quickCheck(); }};
    for (const auto& check : checks) {
        const AppError e = expectAppError(check);
        EXPECT_EQ(e.number, ErrNo::kInvalidOperation);
        EXPECT_TRUE(e.description.contains(QStringLiteral("cannot")) &&
                    e.description.contains(QStringLiteral("check")))
            << e.description.toStdString();
    }
    // A cache size is a hint the server takes care of itself: nothing to refuse.
    EXPECT_NO_THROW(TranslationTableStore(db).extent(true));
}

// A statement written once, in the program's dialect, is refused on a server with its text
// named, never translated; it still runs on a database file.
TEST_F(ServerFaultsTest, AStatementNotWrittenForTheServerIsRefusedNamingIt) {
    initSharedServer(localDatabasePath(), m_uri);
    const QString sql = QStringLiteral("SELECT ScanValue & chr(124) AS Both FROM tblScanReturn");
    const QString condition = QStringLiteral("ScanValue = 'A1'");
    Database file = Database::open(localDatabasePath());
    EXPECT_NO_THROW(file.execute(sql));
    file.openRecordset(QStringLiteral("tblScanReturn")).FindFirst(condition);
    Database db = Database::open(m_uri);
    struct Case {
        const char* what;
        std::function<void()> run;
        QString named;
    };
    const Case cases[] = {
        {"prepare", [&] { db.prepare(sql); }, sql},
        {"execute", [&] { db.execute(sql); }, sql},
        {"query recordset", [&] { db.openRecordset(sql, RecordsetType::Snapshot); }, sql},
        {"find", [&] { db.openRecordset(QStringLiteral("tblScanReturn")).FindFirst(condition); },
         condition},
        {"pragma", [&] { db.execute(QStringLiteral("PRAGMA integrity_check")); },
         QStringLiteral("PRAGMA integrity_check")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AppError e = expectAppError(c.run);
        EXPECT_EQ(e.number, ErrNo::kInvalidOperation);
        EXPECT_TRUE(e.description.contains(c.named) &&
                    e.description.contains(QStringLiteral("not written for")))
            << e.description.toStdString();
    }
    // A table opened by name is the program's own on either engine.
    EXPECT_NO_THROW(db.openRecordset(QStringLiteral("tblScanReturn")).RecordCount());
}

} // namespace

// The system settings dialog given the postgresql:// address of a shared database on a
// real server: an address of a database holding the four tables is checked, upgraded and
// stored, and the program switches to it; a wrong one (host, port, database, user, a login
// the server refuses, TLS the server does not offer, a password in the address) is refused
// with the message of the check, without a password in it, and nothing of it is stored.
#include "PgServer.h"
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"
#include "core/AppSettings.h"
#include "scan/SharedDatabaseQuestion.h"
#include "store/Database.h"
#include "store/ServerSchema.h"
#include "store/Settings.h"
#include "store/SettingsStore.h"
#include "ui/common/AppContext.h"
#include "ui/common/FeatureWindows.h"
#include "ui/settings/SettingsWindows.h"
#include "ui/settings/frmSetup.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// What the program logs while a test runs.
QStringList& logged() {
    // The list lives in a function-local static because the Qt message handler is a plain function
    // pointer and carries no object through which it could reach a test's own list.
    static QStringList lines;
    return lines;
}
// While installed, takes the place of the previous handler without calling it, so messages land in
// logged() instead of the usual output. The refusal test installs it around one save and puts the
// previous handler back straight after.
void keepLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    logged().append(text);
}

// Passes each prompt to the scripted prompter a test has in scope at that moment.
using ScopedPrompts = InstalledPrompter;

// Gives each test a program folder, a database of its own on the shared server, and a settings
// dialog that starts with sharing off.
class SetupServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases()) << "build the delivered databases first";
        m_server = PgServer::shared();
        ASSERT_NE(m_server, nullptr);
        QString error;
        // A database of each test's own: the tests of this file may run at the same time.
        m_database =
            QStringLiteral("setup_") +
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                .toLower()
                .left(40);
        m_uri = m_server->createDatabase(m_database, &error);
        ASSERT_FALSE(m_uri.isEmpty()) << error.toStdString();
        initSharedServer(localDatabasePath(), m_uri);
        Database local = Database::open(localDatabasePath());
        // The stored row and the record in memory get the same unshared state. The name old.mdb is
        // a marker: if a refused address were written to either place, the marker would be gone.
        local.execute(QStringLiteral("UPDATE tblSettings SET IsDBShared = 0, "
                                     "SharedDataBase = 'old.mdb'"));
        local.close();
        AppSettingsRecord& s = appSettings();
        s.IsDBShared = false;
        s.SharedDataBase = QStringLiteral("old.mdb");
        FeatureWindows::clearAll();
        m_holder = std::make_unique<MainSetupDialog>(SetupLinks{}, m_context);
    }
    void TearDown() override {
        // The dialog was built on m_context and goes first, while the context and the prompter it
        // refers to still exist.
        m_holder.reset();
        FeatureWindows::clearAll();
    }

    // Ticks "Use Shared Database", types the address and saves.
    void saveShared(const QString& address) {
        frmSetup& dialog = m_holder->dialog();
        dialog.show();
        dialog.Form_Activate();
        auto* use = dialog.findChild<QAbstractButton*>(QStringLiteral("ChUseSharedDB"));
        ASSERT_NE(use, nullptr);
        // The click toggles, so it is made only on an unticked box. The refusal test saves several
        // addresses through one dialog, and a second click on a box left ticked would switch
        // sharing off.
        if (!use->isChecked()) {
            QTest::mouseClick(use, Qt::LeftButton);
        }
        dialog.findChild<QLineEdit*>(QStringLiteral("TxtDBLocation"))->setText(address);
        QTest::mouseClick(dialog.findChild<QAbstractButton*>(QStringLiteral("cmdSave")),
                          Qt::LeftButton);
        // Holds for a refused address as well as an accepted one: either way Save leaves no
        // unsaved change behind.
        EXPECT_TRUE(dialog.IsSaved());
    }
    // Reads through a new connection to the local file, so the result is what was really written
    // and not what appSettings() holds in memory.
    QVariant stored(const QString& field) {
        Database db = Database::open(localDatabasePath());
        Recordset rs = db.openRecordset(QStringLiteral("SELECT * FROM tblSettings"));
        return rs.value(field);
    }
    QString withPort(int port, const QString& db = {}) const {
        return QStringLiteral("postgresql://orvane@127.0.0.1:%1/%2")
            .arg(port)
            .arg(db.isEmpty() ? m_database : db);
    }

    TempProgramFolder m_folder;
    PgServer* m_server = nullptr;
    QString m_database;
    QString m_uri;
    ScopedPrompts m_prompts;
    // Takes m_prompts in its initializer and so has to be declared after it. m_holder comes last,
    // which also makes it the first member destroyed.
    AppContext m_context{SettingsStore::instance(), m_prompts};
    std::unique_ptr<MainSetupDialog> m_holder;
};

// Puts the database out of date in two ways, a missing column and an append string in an older
// form, and expects one save to mend both and switch the program over.
TEST_F(SetupServerTest, TheAddressOfADatabaseWithTheFourTablesIsUpgradedStoredAndUsed) {
    {
        Database db = Database::open(m_uri);
        // The first text of the pair stays empty because the statement runs on the server alone.
        // The names are quoted since PostgreSQL folds unquoted ones to lower case and would not
        // find tblScanReturn.
        db.execute(
            EngineSql{{}, QStringLiteral("ALTER TABLE \"tblScanReturn\" DROP COLUMN \"Unit\"")});
        db.execute(EngineSql{{},
                             QStringLiteral("INSERT INTO \"tblAppendStr\" (\"Name\", \"String\") "
                                            "VALUES ('p', '<TAB>')")});
    }
    ScriptedPrompter none;
    saveShared(m_uri);
    // True is stored as -1, so a comparison with 1 would fail.
    EXPECT_EQ(stored(QStringLiteral("IsDBShared")).toInt(), -1);
    EXPECT_EQ(stored(QStringLiteral("SharedDataBase")).toString(), m_uri);
    EXPECT_TRUE(appSettings().IsDBShared);
    EXPECT_EQ(appSettings().SharedDataBase, m_uri);
    EXPECT_EQ(DatabasePath(), m_uri);
    Database db = Database::open(m_uri);
    // Searches the field list instead of selecting the column, so a missing Unit ends in the
    // message below and not in an SQL error.
    bool hasUnit = false;
    for (const FieldInfo& f : db.fields(QStringLiteral("tblScanReturn"))) {
        hasUnit = hasUnit || f.name == QStringLiteral("Unit");
    }
    EXPECT_TRUE(hasUnit) << "tblScanReturn was not upgraded";
    Recordset rs = db.openRecordset(EngineSql{
        {}, QStringLiteral("SELECT \"String\" FROM \"tblAppendStr\" WHERE \"Name\" = 'p'")});
    // The upgrade puts <RetVal> in front of the stored <TAB>.
    EXPECT_EQ(rs.value(0).toString(), QStringLiteral("<RetVal><TAB>"));
}

// Runs every bad address through the same dialog. Each pass must end with one message, a log
// without the secret, and settings as SetUp() left them, which is also the starting point of the
// next pass.
TEST_F(SetupServerTest, AWrongAddressIsRefusedWithoutAPasswordAndNothingOfItIsStored) {
    const int port = m_server->port();
    // Roles belong to the whole server, not to one database, so an earlier run may have left this
    // one. CREATE ROLE has no IF NOT EXISTS, hence the block that swallows duplicate_object.
    ASSERT_TRUE(m_server->exec(
        QStringLiteral("postgres"),
        QStringLiteral("DO $$ BEGIN CREATE ROLE clerk LOGIN PASSWORD 'Clerk-Secret-5'; "
                       "EXCEPTION WHEN duplicate_object THEN NULL; END $$")));
    struct Case {
        const char* what;
        QString address;
        QByteArray envPassword; // PGPASSWORD while saving; empty: none
        QString secret;         // must not be shown
    };
    const Case cases[] = {
        {"wrong host",
         QStringLiteral("postgresql://orvane@no-such-host.invalid:%1/%2").arg(port).arg(m_database),
         {},
         m_server->password()},
        {"wrong port", withPort(1), {}, m_server->password()},
        {"wrong database", withPort(port, QStringLiteral("no_such_db")), {}, m_server->password()},
        {"unknown user",
         QStringLiteral("postgresql://stranger@127.0.0.1:%1/%2").arg(port).arg(m_database),
         {},
         m_server->password()},
        {"login refused",
         QStringLiteral("postgresql://clerk@127.0.0.1:%1/%2").arg(port).arg(m_database),
         "Wrong-Pass-77", QStringLiteral("Wrong-Pass-77")},
        {"TLS the server does not offer",
         withPort(port) + QStringLiteral("?sslmode=require"),
         {},
         m_server->password()},
        {"password in the address",
         QStringLiteral("postgresql://orvane:%1@127.0.0.1:%2/%3")
             .arg(m_server->password())
             .arg(port)
             .arg(m_database),
         {},
         m_server->password()},
        {"password with a blank in the address",
         QStringLiteral("postgresql://orvane:a %1@127.0.0.1:%2/%3")
             .arg(m_server->password())
             .arg(port)
             .arg(m_database),
         {},
         m_server->password()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The PostgreSQL client library takes the password from PGPASSWORD when the address has
        // none. It is removed again after the save, or the next case would log in with it.
        if (!c.envPassword.isEmpty()) {
            qputenv("PGPASSWORD", c.envPassword);
        }
        ScriptedPrompter prompts;
        prompts.expectMessage(QStringLiteral("\r\nIs Not a Valid Shared Database"),
                              PromptAnswer::Ok);
        logged().clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepLog);
        saveShared(c.address);
        qInstallMessageHandler(previous);
        qunsetenv("PGPASSWORD");
        // The log says why, without the password.
        EXPECT_FALSE(logged().isEmpty());
        for (const QString& line : std::as_const(logged())) {
            EXPECT_FALSE(line.contains(c.secret)) << line.toStdString();
        }
        // Stops here on any other number, because front() on an empty list is undefined.
        ASSERT_EQ(prompts.shown().size(), 1u);
        const QString text = prompts.shown().front().text;
        EXPECT_EQ(text, Database::displayPath(c.address) +
                            QStringLiteral("\r\nIs Not a Valid Shared Database"));
        // Checked apart from the comparison above, which takes its expected text from
        // displayPath() and would still match if that function left the password in.
        EXPECT_FALSE(text.contains(c.secret)) << text.toStdString();
        EXPECT_EQ(prompts.shown().front().title, appSettings().AppTitle);
        EXPECT_EQ(stored(QStringLiteral("IsDBShared")).toInt(), 0);
        EXPECT_EQ(stored(QStringLiteral("SharedDataBase")).toString(), QStringLiteral("old.mdb"));
        EXPECT_FALSE(appSettings().IsDBShared);
        EXPECT_EQ(appSettings().SharedDataBase, QStringLiteral("old.mdb"));
        ScriptedPrompter none;
        // With sharing still off the local file is used, even though SharedDataBase holds a name.
        EXPECT_EQ(DatabasePath(), localDatabasePath());
    }
}

} // namespace

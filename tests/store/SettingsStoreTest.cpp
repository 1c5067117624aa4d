// The settings store on a copy of the delivered local database: a save reaches the row, then
// the current settings, then every listener; a table without a row takes no save; values
// without a value read as none.
#include "store/SettingsStore.h"
#include "ExpectAppError.h"
#include "TempProgramFolder.h"
#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/Settings.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Saves settings through the store into a copy of the local database and compares three things:
// the stored row, the current settings in memory and the number of change signals. The store works
// on a record owned by the fixture, so a test can set values beforehand and see whether a save or
// a reload touched them. The row is read back through the store, while execute() prepares unusual
// states, such as an empty table or NULL fields, over a separate connection.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases());
        // Without a context object the lambda runs directly when the signal is emitted, so the
        // counter is up to date as soon as a save returns.
        QObject::connect(&m_store, &SettingsStore::changed, [this] { ++m_changes; });
    }
    void execute(const QString& sql) {
        Database db = Database::open(localDatabasePath());
        db.execute(sql);
    }
    SettingsRow stored() {
        const std::optional<SettingsRow> row = m_store.readRow();
        // A non-fatal check, because the fatal ones work only in functions that return void. A
        // missing row is reported here, and the test goes on with an empty one.
        EXPECT_TRUE(row.has_value());
        return row.value_or(SettingsRow{});
    }

    TempProgramFolder m_folder;
    AppSettingsRecord m_current; // the store's own current settings, not the program's
    // Has to be declared after m_current, since members are constructed in the order of their
    // declaration and the store receives that record.
    SettingsStore m_store{m_current};
    int m_changes = 0;
};

TEST_F(SettingsStoreTest, ASaveWritesTheRowThenTheCurrentSettingsThenTellsOnce) {
    m_current.IsDBShared = false;
    // Starts as true, so the check for false below also proves that the callback ran.
    bool sharedWhileBeforeSwitch = true;
    QString accountingBeforeSwitch;
    // The apostrophes in this path and in the accounting name would end a quoted SQL text early if
    // they were not escaped or bound.
    const QString shared = m_folder.filePath(QStringLiteral("it's shared.mdb"));
    ASSERT_TRUE(m_store.saveSystem({.Accounting = QStringLiteral("Books 'R' Us"),
                                    .autostart = true,
                                    .Append = QStringLiteral("<RetVal><Tab>"),
                                    .IsDBShared = true,
                                    .SharedDataBase = shared},
                                   [&] {
                                       // The callback runs in the middle of the save: the
                                       // accounting name is already the new one in memory, but
                                       // IsDBShared still has its old value. Work that needs the
                                       // previous database can be done at this moment.
                                       sharedWhileBeforeSwitch = m_current.IsDBShared;
                                       accountingBeforeSwitch = m_current.Accounting;
                                   }));
    EXPECT_EQ(m_changes, 1);
    EXPECT_FALSE(sharedWhileBeforeSwitch); // the database in use is still the old one
    EXPECT_EQ(accountingBeforeSwitch, QStringLiteral("Books 'R' Us"));
    EXPECT_TRUE(m_current.IsDBShared);
    EXPECT_EQ(m_current.SharedDataBase, shared);
    SettingsRow row = stored();
    EXPECT_EQ(row.Accounting, QStringLiteral("Books 'R' Us"));
    EXPECT_EQ(row.autostart, true);
    EXPECT_EQ(row.Append, QStringLiteral("<RetVal><Tab>"));
    EXPECT_EQ(row.IsDBShared, true);
    EXPECT_EQ(row.SharedDataBase, shared);

    // Sharing off keeps the stored path for the next time it is switched on.
    ASSERT_TRUE(m_store.saveSystem({.Accounting = QStringLiteral("QuickBooks"),
                                    .autostart = false,
                                    .Append = QStringLiteral("<RetVal>"),
                                    .IsDBShared = false,
                                    .SharedDataBase = QStringLiteral("elsewhere.mdb")}));
    row = stored();
    EXPECT_EQ(row.IsDBShared, false);
    // The path "elsewhere.mdb" passed with sharing off is ignored, both in the row and in memory.
    EXPECT_EQ(row.SharedDataBase, shared);
    EXPECT_EQ(m_current.SharedDataBase, shared);

    ASSERT_TRUE(m_store.saveScanner({.RetAsScan = true,
                                     .ComPort = QStringLiteral("3"),
                                     .PortSetting = QStringLiteral("19200,E,7,1"),
                                     .CRLF = false,
                                     .ACK = true}));
    // Two system saves and one scanner save, each of which signals once.
    EXPECT_EQ(m_changes, 3);
    EXPECT_EQ(m_current.ComPort, QStringLiteral("3"));
    EXPECT_EQ(m_current.PortSetting, QStringLiteral("19200,E,7,1"));
    EXPECT_TRUE(m_current.RetAsScan && m_current.ACK && !m_current.CRLF);
    row = stored();
    EXPECT_EQ(row.comPort(), QStringLiteral("3"));
    EXPECT_EQ(row.RetAsScan, true);
    EXPECT_EQ(row.CRLF, false);
    // Each save writes only its own group of fields, so this value from the second system save
    // must survive the scanner save.
    EXPECT_EQ(row.Accounting, QStringLiteral("QuickBooks")); // the other dialog's fields kept
}

TEST_F(SettingsStoreTest, WithoutARowOnlyTheMappingChoicesMayAddOne) {
    // Database::execute accepts the Access form "DELETE *", which SQLite's own grammar does not
    // know.
    execute(QStringLiteral("DELETE * FROM tblSettings"));
    // Values that no call below passes in, so any change to the current settings would be noticed.
    m_current.Accounting = QStringLiteral("as it was");
    m_current.ComPort = QStringLiteral("7");
    bool ran = false;
    EXPECT_FALSE(m_store.saveSystem({.Accounting = QStringLiteral("new")}, [&] { ran = true; }));
    EXPECT_FALSE(m_store.saveScanner({.ComPort = QStringLiteral("2")}));
    EXPECT_FALSE(m_store.saveMapChoices({.Source = QStringLiteral("a.iif")}, false));
    // A refused save stops before the callback, the current settings and the signal, so a caller
    // must look at the returned value to learn that nothing was stored.
    EXPECT_FALSE(ran);
    EXPECT_EQ(m_changes, 0);
    EXPECT_EQ(m_current.Accounting, QStringLiteral("as it was"));
    EXPECT_EQ(m_current.ComPort, QStringLiteral("7"));
    EXPECT_FALSE(m_store.hasRow());
    m_store.reload(); // an empty table changes nothing
    EXPECT_EQ(m_current.ComPort, QStringLiteral("7"));

    // The same kind of call was refused above with false as its last argument; true allows it to
    // add the missing row.
    ASSERT_TRUE(m_store.saveMapChoices(
        {.Source = QStringLiteral("C:\\it's.iif"), .CustomScan = QStringLiteral(" ")}, true));
    const SettingsRow row = stored();
    EXPECT_EQ(row.Source, QStringLiteral("C:\\it's.iif"));
    EXPECT_EQ(row.CustomScan, QStringLiteral(" "));
    EXPECT_EQ(row.CustomReturn, std::nullopt); // not given: left without a value
    EXPECT_EQ(row.Accounting, std::nullopt);
}

TEST_F(SettingsStoreTest, FieldsWithoutAValueReadAsNoneAndTheNeededOnesFailByName) {
    execute(QStringLiteral("UPDATE tblSettings SET ComPort = NULL, PortSetting = NULL, "
                           "Accounting = NULL, CRLF = NULL, CustomReturn = NULL"));
    const SettingsRow row = stored();
    // The accessor functions supply defaults for NULL, here port "1" and "9600,N,8,1", whereas the
    // plain fields stay without a value so that a caller can tell NULL from a stored setting.
    EXPECT_EQ(row.comPort(), QStringLiteral("1"));
    EXPECT_EQ(row.portSetting(), QStringLiteral("9600,N,8,1"));
    EXPECT_EQ(row.CRLF, std::nullopt);
    EXPECT_EQ(row.CustomReturn, std::nullopt);
    EXPECT_EQ(row.Append, QStringLiteral("<RetVal><RET>"));
    struct Case {
        const char* field;
        std::function<void()> read;
    };
    // required() raises the error for a field that must have a value, and the field's name passed
    // to it has to appear in the message.
    const Case cases[] = {
        {"Accounting", [&] { required(row.Accounting, QStringLiteral("Accounting")); }},
        {"CRLF", [&] { required(row.CRLF, QStringLiteral("CRLF")); }},
        {"Accounting", [&] { m_store.reload(); }}, // the first field, so nothing is taken
    };
    // A value that is neither stored nor a default. Had reload() taken the port before failing on
    // Accounting, this value would be gone, so the check after the loop shows that a failed reload
    // leaves the port as it was.
    m_current.ComPort = QStringLiteral("9");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const AppError e = expectAppError(c.read);
        EXPECT_EQ(e.number, ErrNo::kInvalidUseOfNull);
        EXPECT_TRUE(e.description.contains(QString::fromLatin1(c.field)))
            << e.description.toStdString();
    }
    EXPECT_EQ(m_current.ComPort, QStringLiteral("9"));
}

} // namespace

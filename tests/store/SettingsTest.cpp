// Loading the settings row and finding stored names through SqlQuote, on copies of the
// delivered databases.
#include "store/Settings.h"
#include "ExpectAppError.h"
#include "TempProgramFolder.h"
#include "core/AppError.h"
#include "core/AppSettings.h"
#include "store/Database.h"
#include "store/SqlQuote.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Exercises LoadSettings() against a database that each test first bends to its need, and reads
// the result from the record that appSettings() hands out. That record outlives a single load, so
// several tests plant a marker value in it first and then see whether the load replaced it or left
// it. gtest builds a new fixture, and with it a new m_folder, for each test, so rows changed by
// execute() do not reach the next one.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.hasDeliveredDatabases()); }
    // The connection is local to this call and is gone before the test goes on to load the
    // settings or remove the file.
    void execute(const QString& sql) {
        Database db = Database::open(localDatabasePath());
        db.execute(sql);
    }
    TempProgramFolder m_folder;
};

TEST_F(SettingsTest, LoadsTheDeliveredRow) {
    LoadSettings();
    const AppSettingsRecord& s = appSettings();
    EXPECT_EQ(s.ComPort, QStringLiteral("1"));
    EXPECT_EQ(s.PortSetting, QStringLiteral("9600,N,8,1"));
    EXPECT_TRUE(s.CRLF);
    EXPECT_FALSE(s.ACK || s.autostart || s.RetAsScan || s.IsDBShared);
    EXPECT_EQ(s.ActivePattern, QStringLiteral("{RetVal}~"));
    EXPECT_FALSE(s.Accounting.isEmpty());
    EXPECT_TRUE(s.SharedDataBase.isEmpty());
}

TEST_F(SettingsTest, MissingPortValuesTakeDefaults) {
    execute(QStringLiteral("UPDATE tblSettings SET ComPort = NULL, PortSetting = NULL, "
                           "SharedDataBase = NULL"));
    // The marker "9" differs from the default "1", so the check below proves that the load wrote
    // the default over it.
    appSettings().ComPort = QStringLiteral("9");
    LoadSettings();
    EXPECT_EQ(appSettings().ComPort, QStringLiteral("1"));
    EXPECT_EQ(appSettings().PortSetting, QStringLiteral("9600,N,8,1"));
}

TEST_F(SettingsTest, ARowWithoutANeededValueFailsAfterTheFieldsBeforeIt) {
    // One update sets two readable values and one NULL. ComPort and ACK are read before Append and
    // ActivePattern after it, so this test breaks if the order of the reads changes. ACK = -1 must
    // come out as true.
    execute(QStringLiteral("UPDATE tblSettings SET Append = NULL, ComPort = '4', ACK = -1"));
    appSettings().ActivePattern = QStringLiteral("old");
    appSettings().IsDBShared = false;
    {
        const AppError e = expectAppError([&] { LoadSettings(); });
        EXPECT_EQ(e.number, ErrNo::kInvalidUseOfNull);
        EXPECT_TRUE(e.description.contains(QStringLiteral("Append")));
    }
    EXPECT_EQ(appSettings().ComPort, QStringLiteral("4")); // read before the failure
    EXPECT_TRUE(appSettings().ACK);
    EXPECT_EQ(appSettings().ActivePattern, QStringLiteral("old")); // not reached
}

TEST_F(SettingsTest, EmptyTableChangesNothingAndMissingDatabaseFails) {
    execute(QStringLiteral("DELETE * FROM tblSettings"));
    appSettings().ComPort = QStringLiteral("5");
    LoadSettings();
    // With no row to read, the default "1" is not applied either.
    EXPECT_EQ(appSettings().ComPort, QStringLiteral("5"));

    ASSERT_TRUE(QFile::remove(localDatabasePath()));
    {
        const AppError e = expectAppError([&] { LoadSettings(); });
        EXPECT_EQ(e.number, ErrNo::kDatabaseNotFound);
    }
}

TEST_F(SettingsTest, NamesWithApostrophesAndBarsAreFoundThroughSqlQuote) {
    Database db = Database::open(localDatabasePath());
    for (const QString& name : {QStringLiteral("A|B's"), QStringLiteral("it's"),
                                QStringLiteral("x||y"), QStringLiteral("'|'")}) {
        Recordset add = db.openRecordset(QStringLiteral("tblAppendStr"));
        add.AddNew();
        add.setValue(QStringLiteral("Name"), name);
        add.setValue(QStringLiteral("String"), QStringLiteral("<RetVal>"));
        add.Update();
        Recordset rs = db.openRecordset(
            QStringLiteral(
                "SELECT tblAppendStr.* From tblAppendStr WHERE (((tblAppendStr.Name)='") +
            SqlQuote(name) + QStringLiteral("'));"));
        // A|B's goes into the statement as 'A' & chr(124) & 'B''s', which the engine evaluates
        // back to the stored name.
        ASSERT_EQ(rs.RecordCount(), 1) << name.toStdString();
        EXPECT_EQ(rs.value(QStringLiteral("Name")).toString(), name);
    }
}

} // namespace

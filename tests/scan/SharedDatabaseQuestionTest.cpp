// The question the windows and the scanning ask while the shared database is away, and the
// refusal of a shared file that holds objects of its own, on copies of the delivered
// databases.
#include "scan/SharedDatabaseQuestion.h"
#include "ExpectAppError.h"
#include "HostileDatabase.h"
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"
#include "core/AppError.h"
#include "core/AppSettings.h"
#include "store/Database.h"
#include "store/Settings.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class SharedDatabaseQuestionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases());
        m_saved = appSettings();
        ASSERT_TRUE(QFile::copy(localDatabasePath(), shared()));
    }
    void TearDown() override { appSettings() = m_saved; }
    QString shared() const { return m_folder.filePath(QStringLiteral("shared.mdb")); }

    TempProgramFolder m_folder;
    AppSettingsRecord m_saved;
};

TEST_F(SharedDatabaseQuestionTest, SharedDatabaseIsUsedWhileReachable) {
    AppSettingsRecord& s = appSettings();
    s.IsDBShared = true;
    s.SharedDataBase = shared();
    EXPECT_EQ(DatabasePath(), shared());

    // Lost: Retry after the file is back continues with it; Cancel falls back to local.
    ASSERT_TRUE(QFile::rename(shared(), shared() + QStringLiteral(".away")));
    {
        ScriptedPrompter p;
        p.expectMessage(QStringLiteral("Lost Connection to Shared Database\r\nAt ") + shared(),
                        PromptAnswer::Retry);
        p.expectMessage(QStringLiteral("Lost Connection"), PromptAnswer::Cancel);
        EXPECT_EQ(DatabasePath(), localDatabasePath());
        EXPECT_EQ(p.shown().front().buttons, PromptButtons::RetryCancel);
        EXPECT_EQ(p.shown().front().title, s.AppTitle);
    }
    EXPECT_FALSE(s.IsDBShared);
    Database db = Database::open(localDatabasePath());
    EXPECT_EQ(db.openRecordset(QStringLiteral("tblSettings")).yesNo(QStringLiteral("IsDBShared")),
              false); // the stored row is untouched

    // Back on the network: sharing switched on again finds it without a question.
    ASSERT_TRUE(QFile::rename(shared() + QStringLiteral(".away"), shared()));
    s.IsDBShared = true;
    EXPECT_EQ(DatabasePath(), shared());
}

// The shared file is checked wherever the program asks for the database of its data.
TEST_F(SharedDatabaseQuestionTest, TheSharedDatabaseIsRefusedWhenItHoldsForeignObjects) {
    AppSettingsRecord& s = appSettings();
    s.IsDBShared = true;
    s.SharedDataBase = shared();
    EXPECT_EQ(DatabasePath(), shared());
    hostile::exec(shared(), "CREATE TRIGGER watch AFTER UPDATE ON tblManual BEGIN SELECT 1; END");
    const AppError e = expectAppError([] { DatabasePath(); });
    EXPECT_TRUE(e.description.contains(QStringLiteral("holds the trigger \"watch\"")))
        << e.description.toStdString();
}

} // namespace

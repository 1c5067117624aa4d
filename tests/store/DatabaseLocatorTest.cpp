// Locating the database of the data tables: the local one, a shared file or server that
// answers, or one that cannot be reached with the words the user is told. Locating never
// asks: any question shown fails the test.
#include "store/DatabaseLocator.h"
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"
#include "store/Database.h"
#include "store/Settings.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(DatabaseLocatorTest, SaysWhereTheDataIsOrWhyItCannotBeReached) {
    TempProgramFolder folder;
    ASSERT_TRUE(folder.hasDeliveredDatabases());
    const QString shared = folder.filePath(QStringLiteral("shared.mdb"));
    ASSERT_TRUE(QFile::copy(localDatabasePath(), shared));
    const QString gone = folder.filePath(QStringLiteral("gone.mdb"));
    using Status = DatabaseLocation::Status;
    struct Case {
        const char* name;
        bool sharing;
        QString path;
        Status status;
        QString located;
        QString reason;
    };
    const Case cases[] = {
        {"sharing off", false, gone, Status::Local, localDatabasePath(), QString()},
        {"shared file there", true, shared, Status::Shared, shared, QString()},
        {"shared file gone", true, gone, Status::Unreachable, gone,
         QStringLiteral("Lost Connection to Shared Database\r\nAt ") + gone},
        {"server away", true, QStringLiteral("postgresql://orvane:Hush123@127.0.0.1:1/items"),
         Status::Unreachable, QStringLiteral("postgresql://orvane:Hush123@127.0.0.1:1/items"),
         QStringLiteral("Lost Connection to Shared Database\r\nAt ") +
             Database::displayPath(
                 QStringLiteral("postgresql://orvane:Hush123@127.0.0.1:1/items"))},
    };
    ScriptedPrompter none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DatabaseLocation where = locateDatabase(c.sharing, c.path);
        EXPECT_EQ(where.status, c.status);
        EXPECT_EQ(where.reachable(), c.status != Status::Unreachable);
        EXPECT_EQ(where.path, c.located);
        EXPECT_EQ(where.reason, c.reason);
        EXPECT_FALSE(where.reason.contains(QStringLiteral("Hush123"))); // never shown
    }
}

} // namespace

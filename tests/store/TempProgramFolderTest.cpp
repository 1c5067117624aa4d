// The temporary program folder fixture.
#include "TempProgramFolder.h"
#include "core/AppSettings.h"
#include "store/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Checks that a TempProgramFolder redirects the program and data folders and resets the settings
// while it lives, and that its end deletes the folder and restores the earlier program folder and
// settings.
TEST(TempProgramFolderTest, PointsTheProgramAtAFreshCopy) {
    appSettings().ComPort = QStringLiteral("7");
    const QString before = programFolder();
    QString path;
    {
        TempProgramFolder folder;
        path = folder.path();
        EXPECT_EQ(programFolder(), path);
        EXPECT_EQ(dataFolder(), path);
        EXPECT_TRUE(appSettings().ComPort.isEmpty());
        EXPECT_EQ(appSettings().AppTitle, QStringLiteral("Velmora Translator"));
        EXPECT_EQ(appSettings().LocalDatabasePath, folder.filePath("dbscan.mdb"));
        for (const char* name : {"dbscan.mdb", "accsys.mdb", "CmdKeys.mdb"}) {
            const QString delivered = TempProgramFolder::deliveredFolder() + "/" + name;
            // A database that has not been built is skipped, so the test does not depend on it.
            if (QFile::exists(delivered)) {
                EXPECT_TRUE(QFileInfo(folder.filePath(name)).isWritable()) << name;
                EXPECT_EQ(QFileInfo(folder.filePath(name)).size(), QFileInfo(delivered).size());
            }
        }
        // Set inside the scope, "3" must be dropped with the folder, so that "7" is back
        // afterwards.
        appSettings().ComPort = QStringLiteral("3");
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(programFolder(), before);
    EXPECT_EQ(appSettings().ComPort, QStringLiteral("7"));
    // The record is shared by the whole process, so the marker is taken out for later tests.
    appSettings().ComPort.clear();
}

} // namespace

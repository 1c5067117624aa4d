// Temporary program folders for tests.
#include "TempProgramFolder.h"

#include "store/ProgramFolder.h"

#include <QFile>
#include <gtest/gtest.h>

QString TempProgramFolder::deliveredFolder() {
    return QStringLiteral(ORVANE_BIN_DIR);
}

// The folders and settings in force are saved in the initializer list, before the body replaces
// them.
TempProgramFolder::TempProgramFolder()
    : m_savedFolders(programFolderOverride()), m_savedSettings(appSettings()) {
    EXPECT_TRUE(m_dir.isValid()) << "cannot create a temporary folder";
    for (const char* name : {"dbscan.mdb", "accsys.mdb", "CmdKeys.mdb"}) {
        const QString source = deliveredFolder() + QLatin1Char('/') + QLatin1String(name);
        const QString target = filePath(QLatin1String(name));
        // A database that the build has not made is no failure here; it just leaves m_copied below
        // 3.
        if (QFile::exists(source) && QFile::copy(source, target)) {
            // Delivered files may be read-only; a test's copy is written to.
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ReadOwner |
                                              QFileDevice::WriteOwner);
            ++m_copied;
        }
    }
    setProgramFolders(path(), path());
    appSettings() = AppSettingsRecord{};
    // Set after the reset above, which would otherwise wipe it.
    appSettings().LocalDatabasePath = filePath(QStringLiteral("dbscan.mdb"));
}

TempProgramFolder::~TempProgramFolder() {
    // Runs before m_dir is destroyed and its folder deleted, so the global settings never point at
    // a folder that is gone.
    appSettings() = m_savedSettings;
    setProgramFolders(m_savedFolders.first, m_savedFolders.second);
}

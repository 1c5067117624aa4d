// The local database and LoadSettings.
#include "store/Settings.h"

#include "store/ProgramFolder.h"
#include "store/SettingsStore.h"

QString localDatabasePath() {
    // Builds the text anew on each call; whether the database exists is not checked here.
    return dataFolder() + QStringLiteral("/dbscan.mdb");
}

void LoadSettings() {
    SettingsStore::instance().reload();
}

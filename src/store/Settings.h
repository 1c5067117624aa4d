// The local database and loading the settings record from it at start-up.
#pragma once

#include <QString>

// The path of the local database dbscan.mdb in the data folder.
QString localDatabasePath();

// The program's current settings from the first row of tblSettings of the local database
// (SettingsStore::reload of the program's store).
void LoadSettings();

// Locating the database of the data tables.
#include "store/DatabaseLocator.h"

#include "core/AppSettings.h"
#include "store/Database.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

bool sharedDatabaseReachable(const QString& path) {
    return Database::isServerUri(path) ? Database::serverReachable(path) : FileExists(path);
}

DatabaseLocation locateDatabase(bool shared, const QString& sharedPath) {
    if (!shared) {
        return {
            .status = DatabaseLocation::Status::Local, .path = localDatabasePath(), .reason = {}};
    }
    if (sharedDatabaseReachable(sharedPath)) {
        return {.status = DatabaseLocation::Status::Shared, .path = sharedPath, .reason = {}};
    }
    return {.status = DatabaseLocation::Status::Unreachable,
            .path = sharedPath,
            .reason = QStringLiteral("Lost Connection to Shared Database\r\nAt ") +
                      Database::displayPath(sharedPath)};
}

DatabaseLocation locateDatabase(const AppSettingsRecord& settings) {
    return locateDatabase(settings.IsDBShared, settings.SharedDataBase);
}

// Locating the database of the data tables.
#include "store/DatabaseLocator.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/ProgramFolder.h"
#include "store/ProgramSchemaCopy.h"
#include "store/Schema.h"
#include "store/Settings.h"

#include <QFileInfo>

#include <exception>

namespace {

const char* const kDataTables[] = {"tblAppendStr", "tblImportErrors", "tblManual", "tblScanReturn"};

// `refusal` gets the reason to show when the file holds an object this program did not
// create.
bool isUsable(const QString& path, QString& refusal) {
    // A database server is named by its address; a file by its ".mdb" name.
    const bool server = Database::isServerUri(path);
    if (!server && path.right(4).toLower() != QStringLiteral(".mdb")) {
        return false;
    }
    // A folder or a device named like a database is no database; the engine must not be
    // asked to open it.
    const QFileInfo info(path);
    if (!server && info.exists() && !info.isFile()) {
        return false;
    }
    Database db = Database::open(path);
    // Before anything is written: a trigger of the file would act on the upgrade itself.
    try {
        requireOnlyProgramObjects(db);
    } catch (const AppError& e) {
        refusal = e.description;
        return false;
    }
    for (const char* table : kDataTables) {
        if (!TableExists(db, QString::fromLatin1(table))) {
            return false;
        }
    }
    Database::Transaction upgrade(db);
    upgradeSharedDatabase(db);
    upgrade.commit();
    db.close();
    return true;
}

} // namespace

SharedDatabaseCheck checkSharedDatabase(const QString& path) {
    SharedDatabaseCheck check;
    check.shownPath = Database::displayPath(path);
    QString why;
    try {
        check.usable = isUsable(path, check.refusal);
    } catch (const AppError& e) {
        if (e.number == ErrNo::kDatabaseLocked) {
            throw;
        }
        why = e.description; // the engine's texts never hold a password
    } catch (const std::exception& e) {
        why = QString::fromLocal8Bit(e.what());
    }
    if (!check.usable) {
        check.reason = !check.refusal.isEmpty() ? check.refusal
                       : why.isEmpty() ? QStringLiteral("a data table is missing or the name does "
                                                        "not end in .mdb")
                                       : why;
    }
    return check;
}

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

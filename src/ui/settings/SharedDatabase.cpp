// Validating and upgrading a shared database.
#include "ui/settings/SharedDatabase.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorNumbers.h"
#include "core/Prompter.h"
#include "store/Database.h"
#include "store/ProgramSchemaCopy.h"
#include "store/Schema.h"

#include <QFileInfo>

namespace {

const char* const kDataTables[] = {"tblAppendStr", "tblImportErrors", "tblManual", "tblScanReturn"};

// `refusal` gets the reason to show when the file holds an object this program did not
// create.
bool isUsable(const QString& path, QString& refusal) {
    // A database server is named by its URI; a file by its ".mdb" name.
    if (!Database::isServerUri(path) && path.right(4).toLower() != QStringLiteral(".mdb")) {
        return false;
    }
    // A folder or a device named like a database is no database; the engine must not be
    // asked to open it.
    const QFileInfo info(path);
    if (!Database::isServerUri(path) && info.exists() && !info.isFile()) {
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

bool ValidateSharedDatabase(const QString& path, Prompter& prompter, const QString& title) {
    bool usable = false;
    QString why;
    QString refusal;
    try {
        usable = isUsable(path, refusal);
    } catch (const AppError& e) {
        if (e.number == ErrNo::kDatabaseLocked) {
            throw;
        }
        why = e.description; // the engine's texts never hold a password
    } catch (const std::exception& e) {
        why = QString::fromLocal8Bit(e.what());
    }
    if (!usable) {
        // The box says only what the user must know; the log keeps the reason for whoever
        // runs the server or the share.
        qWarning("%s is not a valid shared database: %s",
                 qUtf8Printable(Database::displayPath(path)),
                 qUtf8Printable(!refusal.isEmpty() ? refusal
                                : why.isEmpty() ? QStringLiteral("a data table is missing or the "
                                                                 "name does not end in .mdb")
                                                : why));
    }
    if (!usable) {
        prompter.message(Database::displayPath(path) +
                             QStringLiteral("\r\nIs Not a Valid Shared Database") +
                             (refusal.isEmpty() ? QString() : QStringLiteral("\r\n") + refusal),
                         title, PromptIcon::None, PromptButtons::Ok);
    }
    return usable;
}

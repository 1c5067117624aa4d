// Validating and upgrading a shared database.
#include "ui/settings/SharedDatabase.h"

#include "core/Prompter.h"
#include "store/DatabaseLocator.h"

bool ValidateSharedDatabase(const QString& path, Prompter& prompter, const QString& title) {
    const SharedDatabaseCheck check = checkSharedDatabase(path);
    if (!check.usable) {
        // The box says only what the user must know; the log keeps the reason for whoever
        // runs the server or the share.
        qWarning("%s is not a valid shared database: %s", qUtf8Printable(check.shownPath),
                 qUtf8Printable(check.reason));
        prompter.message(
            check.shownPath + QStringLiteral("\r\nIs Not a Valid Shared Database") +
                (check.refusal.isEmpty() ? QString() : QStringLiteral("\r\n") + check.refusal),
            title, PromptIcon::None, PromptButtons::Ok);
    }
    return check.usable;
}

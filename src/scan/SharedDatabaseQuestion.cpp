// The Retry/Cancel question of a shared database that went away.
#include "scan/SharedDatabaseQuestion.h"

#include "core/AppSettings.h"
#include "core/Prompter.h"
#include "store/DatabaseLocator.h"
#include "store/ProgramSchemaCopy.h"

QString DatabasePath(AppSettingsRecord& s, Prompter& prompter) {
    DatabaseLocation where = locateDatabase(s);
    while (!where.reachable()) {
        const PromptAnswer a = prompter.message(where.reason, s.AppTitle, PromptIcon::Question,
                                                PromptButtons::RetryCancel);
        if (a != PromptAnswer::Retry) {
            s.IsDBShared = false;
        }
        where = locateDatabase(s);
    }
    if (where.status == DatabaseLocation::Status::Shared) {
        // A shared file is data from elsewhere: one that holds what could act inside the
        // program (a trigger, a view ...) is not used.
        requireOnlyProgramObjects(where.path);
    }
    return where.path;
}

QString DatabasePath() {
    // The installed prompter is looked up only when a question is asked: a reachable
    // database needs none.
    InstalledPrompter installed;
    return DatabasePath(appSettings(), installed);
}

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

namespace {
// The process-wide prompter, looked up only when a question is asked: a reachable database
// needs none.
class InstalledPrompter : public Prompter {
public:
    PromptAnswer message(const QString& text, const QString& title, PromptIcon icon,
                         PromptButtons buttons) override {
        return prompter().message(text, title, icon, buttons);
    }
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override {
        return prompter().inputBox(prompt, title, defaultText);
    }
    std::optional<QString> openFileName(const QString& title, const QString& folder,
                                        const QString& filter) override {
        return prompter().openFileName(title, folder, filter);
    }
    std::optional<QString> saveFileName(const QString& title, const QString& folder,
                                        const QString& filter,
                                        const QString& defaultExtension) override {
        return prompter().saveFileName(title, folder, filter, defaultExtension);
    }
};
} // namespace

QString DatabasePath() {
    InstalledPrompter installed;
    return DatabasePath(appSettings(), installed);
}

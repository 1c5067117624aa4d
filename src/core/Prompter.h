// Message boxes, the input box and file dialogs go through one interface, so that
// production shows real dialogs and tests answer them from a script.
#pragma once

#include <QString>
#include <optional>

enum class PromptIcon { None, Information, Question, Warning, Critical };
// YesNoDefaultNo: Yes and No with No as the default button, for destructive commands.
enum class PromptButtons {
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
    RetryCancel,
    AbortRetryIgnore,
    YesNoDefaultNo
};
enum class PromptAnswer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

class Prompter {
public:
    virtual ~Prompter() = default;

    // A modal message box; returns the button the user pressed.
    virtual PromptAnswer message(const QString& text, const QString& title, PromptIcon icon,
                                 PromptButtons buttons) = 0;
    // The input box; no value when the user cancelled.
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                            const QString& defaultText) = 0;
    // File dialogs; no value when the user cancelled.
    virtual std::optional<QString> openFileName(const QString& title, const QString& folder,
                                                const QString& filter) = 0;
    // The save dialog asks before an existing file is overwritten. A name typed without
    // extension gets `defaultExtension` (without the dot) when one is given.
    virtual std::optional<QString> saveFileName(const QString& title, const QString& folder,
                                                const QString& filter,
                                                const QString& defaultExtension = QString()) = 0;
};

// For runs nobody watches (benchmarks, soak runs): every prompt fails, naming its text, so
// that a question never blocks or passes silently.
class RefusingPrompter : public Prompter {
public:
    PromptAnswer message(const QString& text, const QString& title, PromptIcon icon,
                         PromptButtons buttons) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override;
    std::optional<QString> openFileName(const QString& title, const QString& folder,
                                        const QString& filter) override;
    std::optional<QString> saveFileName(const QString& title, const QString& folder,
                                        const QString& filter,
                                        const QString& defaultExtension = QString()) override;
};

// The process-wide prompter. Until one is installed, every prompt throws: a prompt
// nobody can answer must never block or pass silently.
Prompter& prompter();
// Installs a prompter (not owned); returns the previous one. nullptr removes it.
Prompter* setPrompter(Prompter* p);

// Passes each prompt to the prompter installed at that moment, looked up only when a prompt
// is shown: for callers that are handed a prompter but live beside windows that still
// install theirs.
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
                                        const QString& defaultExtension = QString()) override {
        return prompter().saveFileName(title, folder, filter, defaultExtension);
    }
};

// A prompter for tests: answers prompts from a queue of expectations and records every
// prompt shown. A prompt the test did not expect fails the test and gets the safe
// answer (Cancel, No, Abort; no value for the input box and file dialogs); expectations
// left unanswered at the end fail the test too. Installs itself while it lives, also as
// where handlers report their failures (under the program's settings' title).
#pragma once

#include "core/ErrorReport.h"
#include "core/Prompter.h"

#include <deque>
#include <vector>

class ScriptedPrompter : public Prompter {
public:
    enum class Kind { Message, Input, OpenFile, SaveFile };

    struct Shown {
        Kind kind;
        QString text; // message text or input prompt; empty for file dialogs
        QString title;
        PromptIcon icon = PromptIcon::None;
        PromptButtons buttons = PromptButtons::Ok;
        QString defaultText;      // input box
        QString folder;           // file dialogs
        QString filter;           // file dialogs
        QString defaultExtension; // save file dialog
    };

    ScriptedPrompter();
    ~ScriptedPrompter() override;
    ScriptedPrompter(const ScriptedPrompter&) = delete;
    ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

    // The next prompt is a message box whose text contains `textPart`; it is answered
    // with `answer`, which must be one of its buttons.
    ScriptedPrompter& expectMessage(const QString& textPart, PromptAnswer answer);
    // The next prompt is the input box (its prompt containing `promptPart`); no value
    // answers Cancel.
    ScriptedPrompter& expectInput(const std::optional<QString>& answer,
                                  const QString& promptPart = QString());
    // The next prompt is an open or save file dialog; no value answers Cancel. A save
    // dialog given a default extension adds it to a name without one, as a user's dialog
    // does.
    ScriptedPrompter& expectOpenFile(const std::optional<QString>& path);
    ScriptedPrompter& expectSaveFile(const std::optional<QString>& path);

    // Every prompt shown, in order, expected or not.
    const std::vector<Shown>& shown() const { return m_shown; }
    // Texts of the message boxes shown.
    QStringList messages() const;
    // Expectations not yet answered.
    std::size_t pending() const { return m_expected.size(); }

    PromptAnswer message(const QString& text, const QString& title, PromptIcon icon,
                         PromptButtons buttons) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override;
    std::optional<QString> openFileName(const QString& title, const QString& folder,
                                        const QString& filter) override;
    std::optional<QString> saveFileName(const QString& title, const QString& folder,
                                        const QString& filter,
                                        const QString& defaultExtension = QString()) override;

private:
    struct Expected {
        Kind kind;
        QString textPart;
        PromptAnswer answer = PromptAnswer::Ok;
        QString value; // the answer of an input box or file dialog
        bool hasValue = false;
    };
    // The expectation for a prompt of this kind and text; null (after failing the test)
    // when the prompt was not expected.
    std::optional<Expected> take(Kind kind, const QString& text);
    std::optional<QString> fileDialog(Kind kind, const QString& title, const QString& folder,
                                      const QString& filter,
                                      const QString& defaultExtension = QString());

    std::deque<Expected> m_expected;
    std::vector<Shown> m_shown;
    Prompter* m_previous = nullptr;
    ErrorReporter m_reporter;
};

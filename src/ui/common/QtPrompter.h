// The production prompter: Qt message boxes, input box and file dialogs.
#pragma once

#include "core/Prompter.h"

#include <QStringList>

class QtPrompter : public Prompter {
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

    // The program's filters are written as "All (*.*)|*.*|Databases (*.mdb)|*.mdb":
    // description and patterns alternate. Each pair becomes one Qt filter whose
    // parentheses hold the patterns ("*.*" becomes "*", so that files without an
    // extension are listed too). A text without "|" is taken as Qt filters already.
    static QStringList qtFilters(const QString& filter);
};

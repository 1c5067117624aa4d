// The process-wide prompter.
#include "core/Prompter.h"

#include "core/AppError.h"

namespace {
// Holds the one prompter that callers reach through prompter(), and makes both an uninstalled
// prompter and a RefusingPrompter fail loudly with an AppError. Callers therefore get a real
// answer or an exception, never a made-up default.
Prompter* g_prompter = nullptr;

// Being noreturn lets the overrides below end without a return value.
[[noreturn]] void refuse(const QString& what) {
    throw AppError(ErrNo::kEngine, QStringLiteral("Nobody can answer: ") + what);
}
} // namespace

PromptAnswer RefusingPrompter::message(const QString& text, const QString&, PromptIcon,
                                       PromptButtons) {
    refuse(text);
}

std::optional<QString> RefusingPrompter::inputBox(const QString& prompt, const QString&,
                                                  const QString&) {
    refuse(prompt);
}

std::optional<QString> RefusingPrompter::openFileName(const QString& title, const QString&,
                                                      const QString&) {
    refuse(title);
}

std::optional<QString> RefusingPrompter::saveFileName(const QString& title, const QString&,
                                                      const QString&, const QString&) {
    refuse(title);
}

Prompter& prompter() {
    if (!g_prompter) {
        throw AppError(ErrNo::kEngine,
                       QStringLiteral("No prompter is installed to show a message."));
    }
    return *g_prompter;
}

Prompter* setPrompter(Prompter* p) {
    // The old pointer goes back to the caller so it can be reinstalled later. Nothing is deleted
    // here, so an installed prompter must outlive its installation.
    Prompter* old = g_prompter;
    g_prompter = p;
    return old;
}

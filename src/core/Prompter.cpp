// The process-wide prompter.
#include "core/Prompter.h"

#include "core/AppError.h"

namespace {
Prompter* g_prompter = nullptr;
}

Prompter& prompter() {
    if (!g_prompter) {
        throw AppError(ErrNo::kEngine,
                       QStringLiteral("No prompter is installed to show a message."));
    }
    return *g_prompter;
}

Prompter* setPrompter(Prompter* p) {
    Prompter* old = g_prompter;
    g_prompter = p;
    return old;
}

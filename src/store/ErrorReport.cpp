// Handler guard and the general error message.
#include "ErrorReport.h"

#include "AppSettings.h"
#include "Prompter.h"

#include <new>

namespace {
// Null until setPrompter() is called. It is a borrowed pointer: nothing here deletes it, so
// whoever installs a prompter keeps it alive until another takes its place.
Prompter* g_prompter = nullptr;
}

Prompter& prompter() {
    // With no prompter, runHandler() swallows this error too: the failure is shown nowhere, but
    // the reset still runs.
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

QString errorMessageText(const AppError& e) {
    return QStringLiteral("Error # ") + QString::number(e.number) + QStringLiteral("\r\n") +
           e.description;
}

void reportError(const AppError& e) {
    prompter().message(errorMessageText(e), appSettings().AppTitle, PromptIcon::Critical,
                       PromptButtons::Ok);
}

AppError currentErrorAsAppError() {
    try {
        // Throws the exception being handled again so the clauses below can sort it by type. With
        // none being handled, this ends the program.
        throw;
    } catch (const AppError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        // Must come before std::exception, its base class, which would otherwise catch it and lose
        // number 7.
        return AppError(7, QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        return AppError(ErrNo::kEngine, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return AppError(ErrNo::kEngine, QStringLiteral("Unexpected failure"));
    }
}

bool runHandler(const std::function<void()>& body, const std::function<void()>& reset) {
    try {
        body();
        return true;
    } catch (...) {
        AppError e = currentErrorAsAppError();
        try {
            reportError(e);
        } catch (...) {
        }
        // Reached even when the report itself threw, so the handler's state is still restored.
        if (reset) {
            try {
                reset();
            } catch (...) {
            }
        }
        return false;
    }
}

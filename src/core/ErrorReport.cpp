// Handler guard and the general error message.
#include "core/ErrorReport.h"

#include "core/AppSettings.h"
#include "core/Prompter.h"

#include <QtGlobal>
#include <new>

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
        throw;
    } catch (const AppError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return AppError(ErrNo::kOutOfMemory, QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        return AppError(ErrNo::kEngine, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return AppError(ErrNo::kEngine, QStringLiteral("Unexpected failure"));
    }
}

void ignoringFailures(const std::function<void()>& step) noexcept {
    try {
        step();
    } catch (...) {
        try {
            qWarning("Ignored failure: %s",
                     qUtf8Printable(errorMessageText(currentErrorAsAppError())));
        } catch (...) {
        }
    }
}

bool runHandler(const std::function<void()>& body, const HandlerGuard& guard) {
    try {
        body();
        return true;
    } catch (...) {
        const AppError e = currentErrorAsAppError();
        QString text;
        try {
            text = guard.format ? guard.format(e) : errorMessageText(e);
        } catch (...) {
            text = errorMessageText(e);
        }
        try {
            prompter().message(text, appSettings().AppTitle, PromptIcon::Critical,
                               PromptButtons::Ok);
        } catch (...) {
            // Nobody could be told: at least the log keeps it.
            const AppError shown = currentErrorAsAppError();
            qWarning("%s (the message could not be shown: %s)", qUtf8Printable(text),
                     qUtf8Printable(shown.description));
        }
        if (guard.reset) {
            ignoringFailures([&guard, &e] { guard.reset(e); });
        }
        return false;
    }
}

bool runHandler(const std::function<void()>& body, const std::function<void()>& reset) {
    HandlerGuard guard;
    if (reset) {
        guard.reset = [&reset](const AppError&) { reset(); };
    }
    return runHandler(body, guard);
}

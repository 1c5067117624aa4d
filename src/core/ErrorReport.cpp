// Handler guard and the general error message.
#include "core/ErrorReport.h"

#include "core/AppSettings.h"
#include "core/Prompter.h"

#include <QtGlobal>
#include <new>

// Every failure of a handler passes through here on its way to the user: the exception is caught,
// turned into an AppError, made into text and shown by the current ErrorReporter, or logged when
// none exists. Reporters form a stack through a shared pointer, each remembering the one made
// before it. Undoing the handler's changes comes last, after the report.
QString errorMessageText(const AppError& e) {
    return QStringLiteral("Error # ") + QString::number(e.number) + QStringLiteral("\r\n") +
           e.description;
}

namespace {
ErrorReporter* g_reporter = nullptr;

// Shows through the reporter; logs when there is none.
void showFailure(const QString& text) {
    if (g_reporter == nullptr) {
        qWarning("%s", qUtf8Printable(text));
        return;
    }
    g_reporter->show(text);
}
} // namespace

ErrorReporter::ErrorReporter(Prompter& prompter, const AppSettingsRecord& settings)
    : m_prompter(prompter), m_settings(settings), m_previous(g_reporter) {
    g_reporter = this;
}

ErrorReporter::~ErrorReporter() {
    // Reporters have to be destroyed in the reverse order of their making, because m_previous is a
    // bare pointer. One that is no longer current leaves g_reporter alone.
    if (g_reporter == this) {
        g_reporter = m_previous;
    }
}

void ErrorReporter::show(const QString& text) const {
    m_prompter.message(text, m_settings.AppTitle, PromptIcon::Critical, PromptButtons::Ok);
}

void reportError(const AppError& e) {
    showFailure(errorMessageText(e));
}

AppError currentErrorAsAppError() {
    try {
        // Rethrows the exception being handled so the clauses below can sort it by type; with none
        // in flight this ends the program. bad_alloc derives from std::exception, so its clause
        // has to stand first.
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
        // Building the text allocates and can throw again; out of a noexcept function that would
        // end the program.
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
        // A guard's formatter that throws costs only its special wording: the general text takes
        // its place.
        try {
            text = guard.format ? guard.format(e) : errorMessageText(e);
        } catch (...) {
            text = errorMessageText(e);
        }
        try {
            showFailure(text);
        } catch (...) {
            // Nobody could be told: at least the log keeps it.
            const AppError shown = currentErrorAsAppError();
            qWarning("%s (the message could not be shown: %s)", qUtf8Printable(text),
                     qUtf8Printable(shown.description));
        }
        // The reset starts only once the message has been answered or logged, so the handler's
        // half-changed state is still in place while the box is open.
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

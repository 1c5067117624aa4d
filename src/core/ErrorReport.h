// Reporting failures of event handlers: nothing escapes a handler, and the user sees
// "Error # " + number + CR LF + description under the program's title.
#pragma once

#include "core/AppError.h"

#include <functional>

class Prompter;
struct AppSettingsRecord;

// The text of the general error message for an error.
QString errorMessageText(const AppError& e);

// Where failures are shown: a critical message through the run's prompter under the
// settings' AppTitle. The program makes one at start-up; it is the reporter of every
// handler while it lives (the one made last wins; the one before returns when it goes).
// With none, a failure is only logged: nothing answers a box nobody can see.
class ErrorReporter {
public:
    ErrorReporter(Prompter& prompter, const AppSettingsRecord& settings);
    ~ErrorReporter();
    ErrorReporter(const ErrorReporter&) = delete;
    ErrorReporter& operator=(const ErrorReporter&) = delete;

    // Shows `text` (critical icon, OK); fails as the prompter fails.
    void show(const QString& text) const;

private:
    Prompter& m_prompter;
    const AppSettingsRecord& m_settings;
    ErrorReporter* m_previous;
};

// Shows the general error message for `e` through the reporter.
void reportError(const AppError& e);

// How a handler's failure is reported and undone.
struct HandlerGuard {
    // The message shown for the failure; errorMessageText when empty.
    std::function<QString(const AppError&)> format;
    // Restores the state the handler was changing, knowing what failed.
    std::function<void(const AppError&)> reset;
};

// Runs one handler. Any failure is reported as a critical message (the general error
// message unless the guard formats its own); then the reset (when given) restores the
// state the handler was changing. A failure of the report itself is logged, one of the
// reset swallowed: a handler never ends the program. Returns true when the body finished
// without a failure.
bool runHandler(const std::function<void()>& body, const HandlerGuard& guard);
bool runHandler(const std::function<void()>& body, const std::function<void()>& reset = {});

// Runs a step whose failure must not keep the steps after it from running (closing a
// port at shutdown, one step of a reset). A failure is logged and dropped.
void ignoringFailures(const std::function<void()>& step) noexcept;

// Converts whatever was thrown (inside a catch block) into an AppError.
AppError currentErrorAsAppError();

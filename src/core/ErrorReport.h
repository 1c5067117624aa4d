// Reporting failures of event handlers: nothing escapes a handler, and the user sees
// "Error # " + number + CR LF + description under the program's title.
#pragma once

#include "core/AppError.h"

#include <functional>

// The text of the general error message for an error.
QString errorMessageText(const AppError& e);

// Shows the general error message (critical icon, AppTitle) through the prompter.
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

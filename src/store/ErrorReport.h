// Reporting failures of event handlers: nothing escapes a handler, and the user sees
// "Error # " + number + CR LF + description under the program's title.
#pragma once

#include "AppError.h"

#include <functional>

// The text of the general error message for an error.
QString errorMessageText(const AppError& e);

// Shows the general error message (critical icon, AppTitle) through the prompter.
void reportError(const AppError& e);

// Runs one handler. Any failure is reported as the general error message; then `reset`
// (when given) restores the state the handler was changing. Failures inside the report
// or the reset are swallowed: a handler never ends the program. Returns true when the
// body finished without a failure.
bool runHandler(const std::function<void()>& body, const std::function<void()>& reset = {});

// Converts whatever was thrown (inside a catch block) into an AppError.
AppError currentErrorAsAppError();

// The one way tests check a failure: run the code, require an AppError with a description,
// and hand it back for the number and text to be compared.
#pragma once

#include "core/AppError.h"

#include <functional>

// Runs `f`, which must throw an AppError with a non-empty description; returns it. When
// `f` throws nothing or something else, the test fails and the result has number ErrNo::kNone.
AppError expectAppError(const std::function<void()>& f);

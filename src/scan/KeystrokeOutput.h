// Where a scan's keystroke string goes: the window with the keyboard focus. Scanning
// talks to this interface only, so tests and benchmarks can put a recorder in place of
// the platform's keystroke backend.
#pragma once

#include "core/AppError.h"

#include <QString>

class KeystrokeOutput {
public:
    virtual ~KeystrokeOutput() = default;

    // Types the whole keystroke string (send-keys syntax) into the focused window. When the
    // string is malformed, names a key that does not exist, or no keystroke backend can
    // serve, throws AppError ErrNo::kKeystrokes naming the problem, and nothing is typed.
    virtual void send(const QString& keys) = 0;
};

// The error raised for a keystroke string that cannot be typed; the description says why.
AppError keystrokeError(const QString& why);

// The error of a keystroke string that cannot be typed.
#include "scan/KeystrokeOutput.h"

AppError keystrokeError(const QString& why) {
    return AppError(ErrNo::kKeystrokes, QStringLiteral("The keys could not be typed: ") + why);
}

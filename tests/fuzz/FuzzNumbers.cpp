// Numbers typed by users or read from settings and transltr.ini: conversions either give
// a value or fail with an AppError, never crash or overflow silently.
#include "core/AppError.h"
#include "scan/PortSettings.h"
#include "store/Convert.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        toInt16(text);
    } catch (const AppError& e) {
        if (e.number != ErrNo::kTypeMismatch && e.number != ErrNo::kOverflow) {
            std::abort();
        }
    }
    const double v = valPrefix(text);
    try {
        const std::int16_t r = roundToInt16(v);
        if (std::fabs(static_cast<double>(r) - v) > 0.5 + 1e-9 && !std::isnan(v)) {
            std::abort();
        }
    } catch (const AppError& e) {
        if (e.number != ErrNo::kOverflow) {
            std::abort();
        }
    }
    try {
        parsePortSettings(text);
    } catch (const AppError& e) {
        if (e.number != ErrNo::kInvalidPropertyValue) {
            std::abort();
        }
    }
    return 0;
}

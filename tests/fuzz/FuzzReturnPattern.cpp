// Return patterns are typed by users in display syntax and stored as keystroke strings:
// converting either way and filling in a scan must never crash.
#include "store/ReturnPattern.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString keys = PatternToKeys(text);
    KeysToPattern(keys);
    KeysToPattern(text);
    fillScanKeys(keys, text, 1.5);
    return 0;
}

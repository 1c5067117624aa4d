// Return patterns are typed by users in display syntax and stored as keystroke strings:
// converting either way and filling in a scan must never crash, and the display form of
// any keystroke string a pattern gives must convert back to that same string.
#include "store/ReturnPattern.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString keys = PatternToKeys(text);
    if (PatternToKeys(KeysToPattern(keys)) != keys) {
        std::abort();
    }
    KeysToPattern(text);
    fillScanKeys(keys, text, 1.5);
    return 0;
}

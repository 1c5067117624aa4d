// Keystroke strings from outside (patterns, scans) must parse or fail with a KeysError,
// never crash; and any text escaped for the parser must parse back.
#include "keys/KeysError.h"
#include "keys/KeystrokeParser.h"
#include "keys/Utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        KeystrokeParser::parseUtf8(bytes);
    } catch (const KeysError&) {
    }
    std::u32string text;
    try {
        text = decodeUtf8(bytes);
    } catch (const KeysError&) {
        return 0;
    }
    if (text.size() > KeystrokeParser::kMaxActions / 2) {
        return 0;
    }
    // Escaped text types itself: it must always parse.
    try {
        KeystrokeParser::parse(KeystrokeParser::escape(text));
    } catch (const KeysError& e) {
        // A character no keyboard can type (a control character, a lone surrogate) may
        // still be refused; anything else is a fault of escape() or parse().
        bool untypable = false;
        for (char32_t c : text) {
            untypable =
                untypable || c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF);
        }
        if (!untypable) {
            std::abort();
        }
    }
    return 0;
}

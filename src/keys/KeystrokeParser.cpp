// Recursive-descent parser for send-keys strings. Modifiers become explicit Press/Release
// actions around the key or group they apply to, so backends never have to guess scope.
#include "keys/KeystrokeParser.h"

#include "keys/KeysError.h"
#include "keys/Utf8.h"

#include <array>
#include <cstdio>

namespace {

// Turns a send-keys string into a flat list of actions in one pass from left to right. run()
// starts sequence(), which calls item() for each element; item() passes it to modified(), braces()
// or character(), or goes back into sequence() for a group. The modifiers already down travel as
// the mask `held`, one bit each, passed by value so that an inner group cannot change the outer
// one's. Actions are added through emit(), which limits their number, and a failure throws, so the
// caller never receives a partial list.
constexpr std::uint8_t bit(Modifier m) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(m));
}

std::string quoted(std::u32string_view text) {
    // Appended in place: GCC 12 at -O3 misreads the temporary of "\"" + s as overlapping.
    std::string out(1, '"');
    out += encodeUtf8(text);
    out += '"';
    return out;
}

std::string modifierLabel(char32_t c) {
    switch (c) {
    case U'+':
        return "Shift (+)";
    case U'^':
        return "Ctrl (^)";
    default:
        return "Alt (%)";
    }
}

// The default stands for "%": modified() calls this only for the three modifier characters.
Modifier modifierOf(char32_t c) {
    switch (c) {
    case U'+':
        return Modifier::Shift;
    case U'^':
        return Modifier::Ctrl;
    default:
        return Modifier::Alt;
    }
}

// Deeper nesting is no keystroke pattern anyone writes; the limit keeps recursion bounded.
constexpr int kMaxDepth = 64;

// Good for one run: run() moves the output away and the read position is not reset. The parser
// keeps a view of the text, which therefore has to outlive it.
class Parser {
public:
    explicit Parser(std::u32string_view keys) : m_s(keys) {}

    KeyActions run() {
        sequence(0, 0);
        return std::move(m_out);
    }

private:
    std::u32string_view m_s;
    // Index of the next unread character. It only moves forward, and item() either advances it or
    // throws, which is what ends the loop in sequence().
    std::size_t m_pos = 0;
    KeyActions m_out;

    [[noreturn]] void fail(const std::string& message, std::size_t at) const {
        // Indexes count from 0 and reported positions from 1, so 0 stays free for failures without
        // a place, such as the one in emit().
        throw KeysError(message, static_cast<int>(at) + 1);
    }
    std::string where(std::size_t at) const { return " at position " + std::to_string(at + 1); }

    void emit(const KeyAction& action) {
        // Tested before adding, so the list can reach the limit but not pass it. Press and Release
        // count too: "^a" uses three actions.
        if (m_out.size() >= KeystrokeParser::kMaxActions) {
            throw KeysError("The keystroke string would type more than " +
                            std::to_string(KeystrokeParser::kMaxActions) + " keys.");
        }
        m_out.push_back(action);
    }

    // One character of text, with control characters turned into the keys that type them.
    void character(char32_t c, std::size_t at) {
        // These characters must be picked out before the Ctrl rule below. TAB is 0x09 and would
        // otherwise come out as Ctrl+i.
        switch (c) {
        case U'\t':
            emit(KeyAction::named(NamedKey::Tab));
            return;
        case U'\r':
        case U'\n':
            emit(KeyAction::named(NamedKey::Enter));
            return;
        case U'\b':
            emit(KeyAction::named(NamedKey::Backspace));
            return;
        case 0x1B:
            emit(KeyAction::named(NamedKey::Escape));
            return;
        default:
            break;
        }
        // Refuses NUL, DEL, the C1 controls, surrogates and values beyond Unicode. decodeUtf8()
        // already stops the last two, but parse() also takes UTF-32 directly from callers.
        if (c == 0 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c > 0x10FFFF ||
            (c >= 0xD800 && c <= 0xDFFF)) {
            // Room for "U+", up to eight hex digits and the terminator, 11 characters at most.
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            fail(std::string("The control character ") + code + where(at) + " cannot be typed.",
                 at);
        }
        if (c < 0x20) {
            // What Ctrl with a key gives on a keyboard: 0x01..0x1A are Ctrl+A..Z,
            // 0x1C..0x1F are Ctrl+\ ] ^ _.
            static constexpr std::array<char32_t, 4> kHigh{U'\\', U']', U'^', U'_'};
            // 0x01 + 0x60 is 0x61, "a"; 0x1D - 0x1C is 1, which picks "]". ESC (0x1B) has returned
            // above, so the index never falls below 0.
            const char32_t base = c <= 0x1A ? c + 0x60 : kHigh[c - 0x1C];
            emit(KeyAction::press(Modifier::Ctrl));
            emit(KeyAction::character(base));
            emit(KeyAction::release(Modifier::Ctrl));
            return;
        }
        emit(KeyAction::character(c));
    }

    // Parses until the end of the string (depth 0) or the ")" that closes the group opened
    // at `openAt`.
    void sequence(int depth, std::uint8_t held, std::size_t openAt = 0) {
        // The 65th open level is refused, with the position of its "(". Only groups deepen the
        // recursion, so this bounds the stack.
        if (depth > kMaxDepth) {
            fail("Groups are nested too deeply" + where(openAt) + " (at most " +
                     std::to_string(kMaxDepth) + " levels).",
                 openAt);
        }
        while (m_pos < m_s.size()) {
            const char32_t c = m_s[m_pos];
            if (c == U')') {
                if (depth == 0) {
                    fail("\")\"" + where(m_pos) + " has no matching \"(\".", m_pos);
                }
                // The group consumes its own ")", so the caller goes on with the character after
                // it.
                ++m_pos;
                return;
            }
            item(depth, held);
        }
        if (depth > 0) {
            // The innermost open group reports first: "((a" names position 2.
            fail("\"(\"" + where(openAt) + " is never closed.", openAt);
        }
    }

    // One key, one group, or modifiers with the key or group they apply to.
    void item(int depth, std::uint8_t held) {
        const std::size_t at = m_pos;
        const char32_t c = m_s[m_pos];
        // A ")" never arrives here, because sequence() and modified() both deal with it before
        // they call item().
        switch (c) {
        case U'+':
        case U'^':
        case U'%':
            modified(depth, held);
            return;
        case U'(':
            ++m_pos;
            // A group without modifiers adds no actions of its own; "(ab)" gives the same list as
            // "ab".
            sequence(depth + 1, held, at);
            return;
        case U'~':
            ++m_pos;
            emit(KeyAction::named(NamedKey::Enter));
            return;
        case U'{':
            braces();
            return;
        case U'}':
            fail("\"}\"" + where(at) + " has no matching \"{\" (type a brace as {}}).", at);
        case U'\r':
            ++m_pos;
            if (m_pos < m_s.size() && m_s[m_pos] == U'\n') {
                ++m_pos; // CR LF is one line end: one Enter
            }
            character(U'\r', at);
            return;
        default:
            ++m_pos;
            character(c, at);
            return;
        }
    }

    // Reads a run of modifiers, presses the new ones, parses one key or group, then releases them
    // in reverse. "+^a" becomes press Shift, press Ctrl, "a", release Ctrl, release Shift.
    void modified(int depth, std::uint8_t held) {
        std::array<Modifier, 3> pressed{};
        std::size_t count = 0;
        std::uint8_t now = held;
        std::size_t lastAt = m_pos;
        char32_t last = 0;
        while (m_pos < m_s.size() &&
               (m_s[m_pos] == U'+' || m_s[m_pos] == U'^' || m_s[m_pos] == U'%')) {
            const Modifier m = modifierOf(m_s[m_pos]);
            // A modifier already down is neither pressed nor released again. In "+(+ab)" a release
            // by the inner "+" would let Shift go before "b". It also keeps `count` within the
            // three slots, even for "+++a".
            if ((now & bit(m)) == 0) {
                now |= bit(m);
                pressed[count++] = m;
            }
            last = m_s[m_pos];
            lastAt = m_pos;
            ++m_pos;
        }
        // Catches a modifier at the end of the text and one right before ")", as in "(a+)". The
        // error names the last modifier of the run. Past this point m_s[m_pos] is valid.
        if (m_pos >= m_s.size() || m_s[m_pos] == U')') {
            fail(modifierLabel(last) + where(lastAt) + " is not followed by a key or a group.",
                 lastAt);
        }
        for (std::size_t i = 0; i < count; ++i) {
            emit(KeyAction::press(pressed[i]));
        }
        if (m_s[m_pos] == U'(') {
            const std::size_t openAt = m_pos;
            ++m_pos;
            sequence(depth + 1, now, openAt);
        } else {
            // The next character is no modifier, so item() handles exactly one key here and does
            // not come back to modified().
            item(depth, now);
        }
        // The test reads i before lowering it, so the unsigned index ends at 0 and a count of 0
        // skips the loop.
        for (std::size_t i = count; i-- > 0;) {
            emit(KeyAction::release(pressed[i]));
        }
    }

    // "{...}": the first character after "{" always belongs to the name, so "{{}", "{}}"
    // and "{} 3}" work; the name ends at the next "}".
    void braces() {
        const std::size_t at = m_pos;
        if (at + 1 >= m_s.size()) {
            fail("\"{\"" + where(at) + " is never closed.", at);
        }
        // The search skips one character after "{", so "{}}" has the content "}". A lone "{}"
        // finds no end and is reported as never closed.
        const std::size_t close = m_s.find(U'}', at + 2);
        if (close == std::u32string_view::npos) {
            fail("\"{\"" + where(at) + " is never closed.", at);
        }
        const std::u32string_view content = m_s.substr(at + 1, close - at - 1);
        const std::u32string_view whole = m_s.substr(at, close - at + 1);
        // Moved before the content is examined; the errors below use `at`, which still marks the
        // "{".
        m_pos = close + 1;

        std::u32string_view name = content;
        int repeat = 1;
        // Starts at 1 so that a leading blank can be the name itself. "{a 3}" splits into "a" and
        // "3", and in "{ 3}" nothing is found, which leads to the branch for blanks.
        const std::size_t space = content.size() > 1 ? content.find(U' ', 1) : content.npos;
        if (space != content.npos) {
            name = content.substr(0, space);
            repeat = count(content.substr(space + 1), whole, at);
        } else if (content.size() > 1 && content[0] == U' ') {
            name = content.substr(0, 1); // "{ 3}": three blanks
            repeat = count(content.substr(1), whole, at);
        }

        // A single character is typed through character(), so "{+}" gives a plus sign and a braced
        // TAB still gives the Tab key. No key name is that short, so none is hidden by this test.
        // A count of 0 types nothing.
        if (name.size() == 1) {
            for (int i = 0; i < repeat; ++i) {
                character(name[0], at);
            }
            return;
        }
        const auto key = namedKeyFromName(name);
        if (!key) {
            std::string message = "Unknown key name " + quoted(whole) + where(at) + ".";
            // Only adds a hint to the message; the name is refused either way.
            if (isPlaceholder(name)) {
                message += " It is a placeholder that was not filled in.";
            }
            fail(message, at);
        }
        for (int i = 0; i < repeat; ++i) {
            emit(KeyAction::named(*key));
        }
    }

    static bool isPlaceholder(std::u32string_view name) {
        auto equalsIgnoringCase = [&](std::u32string_view word) {
            if (word.size() != name.size()) {
                return false;
            }
            for (std::size_t i = 0; i < word.size(); ++i) {
                char32_t a = name[i];
                char32_t b = word[i];
                if (a >= U'a' && a <= U'z') {
                    a -= 32;
                }
                if (b >= U'a' && b <= U'z') {
                    b -= 32;
                }
                if (a != b) {
                    return false;
                }
            }
            return true;
        };
        return equalsIgnoringCase(U"RETVAL") || equalsIgnoringCase(U"UOM");
    }

    int count(std::u32string_view digits, std::u32string_view whole, std::size_t at) const {
        if (digits.empty()) {
            fail("The repeat count is missing in " + quoted(whole) + where(at) + ".", at);
        }
        long value = 0;
        for (char32_t d : digits) {
            if (d < U'0' || d > U'9') {
                fail("The repeat count in " + quoted(whole) + where(at) + " is not a number.", at);
            }
            value = value * 10 + static_cast<long>(d - U'0');
            // Checked after each digit, so the value never exceeds 10000 * 10 + 9 and cannot
            // overflow, however long the number is. 10000 passes and 10001 fails.
            if (value > KeystrokeParser::kMaxRepeat) {
                fail("The repeat count in " + quoted(whole) + where(at) +
                         " is too large (at most " + std::to_string(KeystrokeParser::kMaxRepeat) +
                         ").",
                     at);
            }
        }
        return static_cast<int>(value);
    }
};

} // namespace

KeyActions KeystrokeParser::parse(std::u32string_view keys) {
    return Parser(keys).run();
}

KeyActions KeystrokeParser::parseUtf8(std::string_view keys) {
    // The decoded temporary lives until parse() has returned, which the parser's view of it relies
    // on.
    return parse(decodeUtf8(keys));
}

// Turns "a+b" into "a{+}b", which parse() reads back as three characters. Control characters are
// copied as they are, so a TAB in the text still becomes the Tab key.
std::u32string KeystrokeParser::escape(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        switch (c) {
        case U'+':
        case U'^':
        case U'%':
        case U'~':
        case U'(':
        case U')':
        case U'{':
        case U'}':
        case U'[':
        case U']':
            out += U'{';
            out += c;
            out += U'}';
            break;
        default:
            out += c;
        }
    }
    return out;
}

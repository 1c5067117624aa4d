// The send-keys syntax: what each string types (pinned as describeActions text) and how
// malformed strings are refused, with the position and the reason.
#include "keys/KeystrokeParser.h"
#include "keys/KeysError.h"
#include "keys/Utf8.h"

#include <gtest/gtest.h>

namespace {

// Pins down the send-keys syntax by parsing strings and comparing either the actions or the
// refusal. Most checks go through this helper, which renders the parsed actions as text, so that a
// table of inputs and expected strings covers the grammar. Refusals arrive as KeysError, with a
// position and a message that are checked separately. The remaining tests cover the limits on
// nesting and length, escaping, which must turn any text into keys that type it literally, and the
// UTF-8 entry point.
std::string parsed(std::u32string_view keys) {
    return describeActions(KeystrokeParser::parse(keys));
}

struct Valid {
    std::u32string keys;
    // Tags mark where a modifier goes down and up, and a named key stands in braces under one
    // fixed name, so {BS} and {BKSP} both read {BACKSPACE}.
    std::string actions;
};

// A modifier covers just the next key or group: +a+b presses Shift twice, +(ab) once. One that is
// already held is not pressed again, so +(a+b) gives a single pair around ab; a second press would
// bring a release that ends the outer Shift too early.
TEST(KeystrokeParser, TypesWhatEachStringDescribes) {
    // The character right after an opening brace is the key, even if it is a brace or a space: {{
    // 3} types three opening braces and { 2} two spaces. A count of 0 types nothing. A carriage
    // return with its line feed is one Enter, and other control characters become Ctrl with the
    // character they stand for: 0x1D plus 0x40 is 0x5D, the closing bracket.
    const Valid cases[] = {
        {U"", ""},
        {U"abc 123", "abc 123"},
        {U"é€ß中😀", "é€ß中😀"},
        {U"[a]", "[a]"}, // brackets outside braces are plain characters
        {U"~", "{ENTER}"},
        {U"a~b", "a{ENTER}b"},
        {U"+a", "<Shift>a</Shift>"},
        {U"^c", "<Ctrl>c</Ctrl>"},
        {U"%f", "<Alt>f</Alt>"},
        {U"+^a", "<Shift><Ctrl>a</Ctrl></Shift>"},
        {U"++a", "<Shift>a</Shift>"},
        {U"+(ab)c", "<Shift>ab</Shift>c"},
        {U"+a+b", "<Shift>a</Shift><Shift>b</Shift>"},
        {U"+(a^(b))", "<Shift>a<Ctrl>b</Ctrl></Shift>"},
        {U"+(a+b)", "<Shift>ab</Shift>"}, // Shift is already held: not pressed twice
        {U"(ab)", "ab"},
        {U"+()", "<Shift></Shift>"},
        {U"+~", "<Shift>{ENTER}</Shift>"},
        {U"+{TAB}", "<Shift>{TAB}</Shift>"},
        {U"^{a 3}", "<Ctrl>aaa</Ctrl>"},
        {U"{(}{)}{+}{~}{%}{^}{[}{]}", "()+~%^[]"},
        {U"{{}{}}", "{}"},
        {U"{{ 3}{} 2}", "{{{}}"},
        {U"{a}{ }{é}", "a é"},
        {U"{ 2}", "  "},
        {U"{  2}", "  "},
        {U"{a 0}x", "x"},
        {U"{TAB}{tab}{Tab}", "{TAB}{TAB}{TAB}"},
        {U"{BS}{BKSP}{BACKSPACE}", "{BACKSPACE}{BACKSPACE}{BACKSPACE}"},
        {U"{DEL}{delete}{INS}{Insert}{ESC}{escape}", "{DELETE}{DELETE}{INSERT}{INSERT}{ESC}{ESC}"},
        {U"{BREAK}{CAPSLOCK}{CLEAR}{HELP}{NUMLOCK}{PRTSC}{SCROLLLOCK}",
         "{BREAK}{CAPSLOCK}{CLEAR}{HELP}{NUMLOCK}{PRTSC}{SCROLLLOCK}"},
        {U"{UP}{DOWN}{LEFT}{RIGHT}{HOME}{END}{PGUP}{PGDN}",
         "{UP}{DOWN}{LEFT}{RIGHT}{HOME}{END}{PGUP}{PGDN}"},
        {U"{F1}{f12}{F16}", "{F1}{F12}{F16}"},
        {U"{ADD}{SUBTRACT}{MULTIPLY}{DIVIDE}", "{ADD}{SUBTRACT}{MULTIPLY}{DIVIDE}"},
        {U"{ENTER}{LEFT 3}", "{ENTER}{LEFT}{LEFT}{LEFT}"},
        // Control characters in scanned text become the keys that type them.
        {U"a\tb", "a{TAB}b"},
        {U"1\r\n2\r3\n4", "1{ENTER}2{ENTER}3{ENTER}4"},
        {U"\b\x1b", "{BACKSPACE}{ESC}"},
        {U"\x01\x1d", "<Ctrl>a</Ctrl><Ctrl>]</Ctrl>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(c.keys), c.actions) << encodeUtf8(c.keys);
    }
}

TEST(KeystrokeParser, ActionsAreExplicitDownAndUpEvents) {
    // Compares the actions themselves rather than their text. A modifier takes two actions, press
    // and release, while a character or named key takes one, so this string gives four, with the
    // release after the last key of the group.
    const KeyActions actions = KeystrokeParser::parse(U"+(a{TAB})");
    const KeyActions expected{KeyAction::press(Modifier::Shift), KeyAction::character(U'a'),
                              KeyAction::named(NamedKey::Tab), KeyAction::release(Modifier::Shift)};
    EXPECT_EQ(actions, expected);
}

struct Invalid {
    std::u32string keys;
    // Counted from 1, and for something left open it is the place where it was opened: ab{TAB
    // reports the brace at 3, not the end of the string.
    int position;
    // Only a part of the message, enough to tell this refusal from the others.
    std::string reason;
};

TEST(KeystrokeParser, RefusesMalformedStringsWithPositionAndReason) {
    // {} counts as never closed because the closing brace is taken as the key, which leaves none
    // to end it. The string with a NUL passes its length, as it would otherwise stop after the a.
    const Invalid cases[] = {
        {U"ab{", 3, "\"{\" at position 3 is never closed"},
        {U"ab{TAB", 3, "is never closed"},
        {U"{}", 1, "is never closed"},
        {U"ab}c", 3, "\"}\" at position 3 has no matching \"{\""},
        {U"(ab", 1, "\"(\" at position 1 is never closed"},
        {U"+(a(b)", 2, "\"(\" at position 2 is never closed"},
        {U"ab)", 3, "\")\" at position 3 has no matching \"(\""},
        {U"{FOO}", 1, "Unknown key name \"{FOO}\" at position 1"},
        {U"x{ENTERR}", 2, "Unknown key name \"{ENTERR}\""},
        {U"{RetVal}~", 1, "placeholder that was not filled in"},
        {U"{uom}", 1, "placeholder"},
        {U"{TAB x}", 1, "repeat count in \"{TAB x}\" at position 1 is not a number"},
        {U"{a -1}", 1, "is not a number"},
        {U"{a 1.5}", 1, "is not a number"},
        {U"{TAB }", 1, "repeat count is missing"},
        {U"{a 10001}", 1, "too large (at most 10000)"},
        {U"{a 99999999999999999999}", 1, "too large"},
        {U"abc+", 4, "Shift (+) at position 4 is not followed by a key or a group"},
        {U"a^", 2, "Ctrl (^)"},
        {U"(a%)", 3, "Alt (%) at position 3 is not followed"},
        {std::u32string(U"a\0b", 3), 2, "control character U+0000 at position 2"},
        {U"a\x7f", 2, "U+007F"},
    };
    for (const auto& c : cases) {
        try {
            KeystrokeParser::parse(c.keys);
            // Reached only if parse did not throw; without it an accepted string would pass
            // unnoticed.
            ADD_FAILURE() << "accepted: " << encodeUtf8(c.keys);
        } catch (const KeysError& e) {
            EXPECT_EQ(e.position(), c.position) << encodeUtf8(c.keys) << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << encodeUtf8(c.keys) << ": " << e.what();
        }
    }
}

TEST(KeystrokeParser, BoundsWhatHostileInputCanCost) {
    // Deep nesting is refused, not a stack overflow.
    std::u32string deep(100000, U'(');
    EXPECT_THROW(KeystrokeParser::parse(deep), KeysError);
    std::u32string deepShift;
    for (int i = 0; i < 50000; ++i) {
        // Each turn opens one more group behind a Shift, 50,000 levels in all, so nesting through
        // modifiers has to be bounded like plain brackets.
        deepShift += U"+(";
    }
    EXPECT_THROW(KeystrokeParser::parse(deepShift), KeysError);
    // A string that would expand to millions of keys is refused as a whole.
    std::u32string many;
    for (int i = 0; i < 20; ++i) {
        // Each count is at the most a single key may have, so only a total over the whole string
        // can refuse it: 20 times 10,000 is 200,000 keys, twice the limit.
        many += U"{a 10000}";
    }
    try {
        KeystrokeParser::parse(many);
        ADD_FAILURE() << "accepted 200000 keys";
    } catch (const KeysError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 100000 keys"), std::string::npos);
    }
    // Up to the limit is fine.
    EXPECT_EQ(KeystrokeParser::parse(U"{a 10000}").size(), 10000U);
}

TEST(KeystrokeParser, EscapeMakesAnyTextLiteral) {
    const std::u32string text = U"a+b^c%d~e(f)g{h}i[j]k é€ {TAB}";
    const std::u32string escaped = KeystrokeParser::escape(text);
    // Square brackets are wrapped as well, though they are plain outside braces, and {TAB} in the
    // text becomes five literal characters instead of a key press.
    EXPECT_EQ(escaped, U"a{+}b{^}c{%}d{~}e{(}f{)}g{{}h{}}i{[}j{]}k é€ {{}TAB{}}");
    // The round trip is the rule that matters: parsing escaped text must give back exactly that
    // text, with no modifier or named key in it.
    EXPECT_EQ(parsed(escaped), encodeUtf8(text));
}

TEST(KeystrokeParser, Utf8EntryDecodesAndRefusesInvalidBytes) {
    EXPECT_EQ(describeActions(KeystrokeParser::parseUtf8("\xc3\xa9\xe2\x82\xac+a")),
              "é€<Shift>a</Shift>");
    // Bytes that do not decode raise the same KeysError as bad syntax, so a caller has one type to
    // catch. The last three have the shape of valid sequences and fail on their value: C0 AF would
    // be U+002F, which fits in one byte, ED A0 80 would be U+D800, and F4 90 80 80 would be
    // U+110000.
    const std::string invalid[] = {
        "\xff",             // not a lead byte
        "a\xc3",            // cut off
        "\xc3\x28",         // bad continuation
        "\xc0\xaf",         // overlong
        "\xed\xa0\x80",     // surrogate
        "\xf4\x90\x80\x80", // above U+10FFFF
    };
    for (const auto& bytes : invalid) {
        EXPECT_THROW(KeystrokeParser::parseUtf8(bytes), KeysError) << bytes;
    }
}

} // namespace

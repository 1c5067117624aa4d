// Keystroke strings in send-keys syntax -> key actions. The whole string is parsed before
// anything is typed, so a malformed string types nothing.
//
// Syntax: plain characters type themselves; "+", "^", "%" hold Shift, Ctrl, Alt for the next
// key or the next parenthesised group (groups nest, modifiers combine: "+^a", "+(a^(b))");
// "~" is Enter; "{NAME}" is a named key (any letter case, aliases such as BS/BKSP/DEL/ESC);
// "{NAME n}" and "{c n}" repeat n times; "{c}" types the single character c literally, e.g.
// "{+}", "{~}", "{(}", "{[}", "{{}", "{}}". "[" and "]" outside braces are plain characters.
// Control characters in the text: TAB is the Tab key, CR, LF and CR LF are one Enter,
// BS is Backspace, ESC is Escape, and other C0 controls are Ctrl+letter (0x01 = Ctrl+A,
// 0x1D = Ctrl+]), as a keyboard produces them.
#pragma once

#include "keys/KeyAction.h"

#include <cstddef>
#include <string>
#include <string_view>

class KeystrokeParser {
public:
    static constexpr int kMaxRepeat = 10000;
    static constexpr std::size_t kMaxActions = 100000;

    // Throws KeysError with the 1-based position and the reason when the string is malformed.
    static KeyActions parse(std::u32string_view keys);
    static KeyActions parseUtf8(std::string_view keys);

    // A keystroke string that types `text` literally: every character with a meaning in the
    // syntax, braces and brackets included, is put in braces.
    static std::u32string escape(std::u32string_view text);
};

// What a keystroke string asks for, one step at a time: a character, a named key, or
// holding/letting go of Shift, Ctrl or Alt. Backends turn these steps into real key events;
// tests pin them through describeActions().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class NamedKey : std::uint8_t {
    Backspace,
    Break,
    CapsLock,
    Clear,
    Delete,
    Down,
    End,
    Enter,
    Escape,
    Help,
    Home,
    Insert,
    Left,
    NumLock,
    PageDown,
    PageUp,
    PrintScreen,
    Right,
    ScrollLock,
    Tab,
    Up,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
    Add,
    Subtract,
    Multiply,
    Divide,
};

enum class Modifier : std::uint8_t { Shift, Ctrl, Alt };

struct KeyAction {
    enum class Kind : std::uint8_t {
        Char,    // type the character `ch`, whatever the keyboard layout
        Key,     // press and release the named key `key`
        Press,   // hold `modifier` down until the matching Release
        Release, // let `modifier` go
    };

    Kind kind = Kind::Char;
    char32_t ch = 0;
    NamedKey key = NamedKey::Enter;
    Modifier modifier = Modifier::Shift;

    static KeyAction character(char32_t c) { return {Kind::Char, c, NamedKey::Enter, {}}; }
    static KeyAction named(NamedKey k) { return {Kind::Key, 0, k, {}}; }
    static KeyAction press(Modifier m) { return {Kind::Press, 0, NamedKey::Enter, m}; }
    static KeyAction release(Modifier m) { return {Kind::Release, 0, NamedKey::Enter, m}; }

    friend bool operator==(const KeyAction& a, const KeyAction& b) {
        if (a.kind != b.kind) {
            return false;
        }
        switch (a.kind) {
        case Kind::Char:
            return a.ch == b.ch;
        case Kind::Key:
            return a.key == b.key;
        case Kind::Press:
        case Kind::Release:
            return a.modifier == b.modifier;
        }
        return false;
    }
};

using KeyActions = std::vector<KeyAction>;

// The canonical (upper-case) name of a key, e.g. "ENTER", "PGDN", "F12".
std::string_view namedKeyName(NamedKey key);

// The key a name stands for, without regard to letter case and with the usual aliases
// (BS, BKSP, DEL, INS, ESC, ...); nothing when the name is unknown.
std::optional<NamedKey> namedKeyFromName(std::u32string_view name);

std::string_view modifierName(Modifier m);

// A compact, readable rendering for tests and for `orvane-sendkeys --print`:
// characters as UTF-8, named keys as "{ENTER}", modifiers as "<Shift>" ... "</Shift>".
// Example: the actions of "+(ab)~" read "<Shift>ab</Shift>{ENTER}".
std::string describeActions(const KeyActions& actions);

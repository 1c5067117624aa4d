// Names of the keys a keystroke string may name, and the readable rendering of actions.
#include "keys/KeyAction.h"

#include "keys/Utf8.h"

#include <array>
#include <utility>

namespace {

// Maps keys to names and back through one table, and renders action lists as text. Both lookups
// scan kNames from the top, so its order matters: namedKeyFromName() accepts each spelling, while
// namedKeyName() settles on the first entry of a key. describeActions() walks the actions once and
// takes its words from namedKeyName() and modifierName().
struct NameEntry {
    // Has to be upper-case ASCII, because the lookup folds only the caller's text and compares it
    // with this as it stands.
    std::string_view name;
    NamedKey key;
};

// Every spelling the parser accepts; the first entry of each key is its canonical name.
constexpr std::array kNames{
    NameEntry{"BACKSPACE", NamedKey::Backspace},
    NameEntry{"BS", NamedKey::Backspace},
    NameEntry{"BKSP", NamedKey::Backspace},
    NameEntry{"BREAK", NamedKey::Break},
    NameEntry{"CAPSLOCK", NamedKey::CapsLock},
    NameEntry{"CLEAR", NamedKey::Clear},
    NameEntry{"DELETE", NamedKey::Delete},
    NameEntry{"DEL", NamedKey::Delete},
    NameEntry{"DOWN", NamedKey::Down},
    NameEntry{"END", NamedKey::End},
    NameEntry{"ENTER", NamedKey::Enter},
    NameEntry{"ESC", NamedKey::Escape},
    NameEntry{"ESCAPE", NamedKey::Escape},
    NameEntry{"HELP", NamedKey::Help},
    NameEntry{"HOME", NamedKey::Home},
    NameEntry{"INSERT", NamedKey::Insert},
    NameEntry{"INS", NamedKey::Insert},
    NameEntry{"LEFT", NamedKey::Left},
    NameEntry{"NUMLOCK", NamedKey::NumLock},
    NameEntry{"PGDN", NamedKey::PageDown},
    NameEntry{"PGUP", NamedKey::PageUp},
    NameEntry{"PRTSC", NamedKey::PrintScreen},
    NameEntry{"RIGHT", NamedKey::Right},
    NameEntry{"SCROLLLOCK", NamedKey::ScrollLock},
    NameEntry{"TAB", NamedKey::Tab},
    NameEntry{"UP", NamedKey::Up},
    NameEntry{"F1", NamedKey::F1},
    NameEntry{"F2", NamedKey::F2},
    NameEntry{"F3", NamedKey::F3},
    NameEntry{"F4", NamedKey::F4},
    NameEntry{"F5", NamedKey::F5},
    NameEntry{"F6", NamedKey::F6},
    NameEntry{"F7", NamedKey::F7},
    NameEntry{"F8", NamedKey::F8},
    NameEntry{"F9", NamedKey::F9},
    NameEntry{"F10", NamedKey::F10},
    NameEntry{"F11", NamedKey::F11},
    NameEntry{"F12", NamedKey::F12},
    NameEntry{"F13", NamedKey::F13},
    NameEntry{"F14", NamedKey::F14},
    NameEntry{"F15", NamedKey::F15},
    NameEntry{"F16", NamedKey::F16},
    NameEntry{"ADD", NamedKey::Add},
    NameEntry{"SUBTRACT", NamedKey::Subtract},
    NameEntry{"MULTIPLY", NamedKey::Multiply},
    NameEntry{"DIVIDE", NamedKey::Divide},
};

// Folds a to z only: U+0061 minus 0x20 gives U+0041. Other code points come back unchanged, so the
// result does not depend on a locale.
char32_t upperAscii(char32_t c) {
    return (c >= U'a' && c <= U'z') ? c - (U'a' - U'A') : c;
}

} // namespace

std::string_view namedKeyName(NamedKey key) {
    for (const auto& entry : kNames) {
        // Escape gives "ESC" rather than "ESCAPE", because "ESC" stands first in the table.
        if (entry.key == key) {
            return entry.name;
        }
    }
    return "?";
}

std::optional<NamedKey> namedKeyFromName(std::u32string_view name) {
    for (const auto& entry : kNames) {
        // Equal length is required first, so the index below stays inside both strings and a
        // prefix such as "PG" cannot match "PGDN". An empty name matches no entry.
        if (entry.name.size() != name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = upperAscii(name[i]) == static_cast<char32_t>(entry.name[i]);
        }
        if (same) {
            return entry.key;
        }
    }
    return std::nullopt;
}

std::string_view modifierName(Modifier m) {
    // There is no default case, so a compiler with switch warnings can point here when a modifier
    // is added.
    switch (m) {
    case Modifier::Shift:
        return "Shift";
    case Modifier::Ctrl:
        return "Ctrl";
    case Modifier::Alt:
        return "Alt";
    }
    return "?";
}

std::string describeActions(const KeyActions& actions) {
    std::string out;
    for (const auto& a : actions) {
        switch (a.kind) {
        case KeyAction::Kind::Char:
            // Characters are not escaped: a typed "{" looks like the start of a key name, so the
            // text is for reading and not for parsing back.
            appendUtf8(out, a.ch);
            break;
        case KeyAction::Kind::Key:
            out += '{';
            out += namedKeyName(a.key);
            out += '}';
            break;
        case KeyAction::Kind::Press:
            out += '<';
            out += modifierName(a.modifier);
            out += '>';
            break;
        case KeyAction::Kind::Release:
            out += "</";
            out += modifierName(a.modifier);
            out += '>';
            break;
        }
    }
    return out;
}

// Event planning for SendInput; see the header for the rules.
#include "keys/WindowsKeyPlanner.h"

#include <array>
#include <cstdio>

namespace {

// Builds one flat list of virtual-key and Unicode events from a list of key actions. plan() starts
// with key-up events for the held keys, then walks the actions, tracking press counts per modifier
// and the Caps Lock state. It ends by releasing modifiers still down and undoing its own Caps Lock
// switch. A character is looked up on the layout only while the actions hold a modifier; otherwise
// it goes out as Unicode. The order Shift, Ctrl, Alt in this array must match the bits 1, 2, 4 of
// the layout lookup and the Modifier values used as indexes.
constexpr std::array<std::uint16_t, 3> kModifierVk{
    WindowsKeyPlanner::kVkShift, WindowsKeyPlanner::kVkControl, WindowsKeyPlanner::kVkMenu};

void vk(std::vector<WinInput>& out, std::uint16_t code, bool up) {
    out.push_back({WinInput::Kind::VirtualKey, code, up, WindowsKeyPlanner::isExtendedKey(code)});
}

void unicode(std::vector<WinInput>& out, char32_t c) {
    auto unit = [&](std::uint16_t u) {
        out.push_back({WinInput::Kind::Unicode, u, false, false});
        out.push_back({WinInput::Kind::Unicode, u, true, false});
    };
    if (c < 0x10000) {
        unit(static_cast<std::uint16_t>(c));
    } else {
        // Beyond U+FFFF the character goes as a surrogate pair: U+1F600 gives v = 0xF600, so the
        // units are 0xD83D and 0xDE00, each sent down and up before the next.
        const char32_t v = c - 0x10000;
        unit(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
        unit(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    }
}

} // namespace

std::string describeWinInputs(const std::vector<WinInput>& inputs) {
    std::string out;
    for (const WinInput& in : inputs) {
        if (!out.empty()) {
            out += ", ";
        }
        // The longest text, "vk ffff ext down", takes 17 bytes with its NUL.
        char buf[32];
        if (in.kind == WinInput::Kind::VirtualKey) {
            std::snprintf(buf, sizeof buf, "vk %x%s %s", in.code, in.extended ? " ext" : "",
                          in.keyUp ? "up" : "down");
        } else {
            std::snprintf(buf, sizeof buf, "u+%04x %s", in.code, in.keyUp ? "up" : "down");
        }
        out += buf;
    }
    return out;
}

std::uint16_t WindowsKeyPlanner::virtualKeyFor(NamedKey key) {
    switch (key) {
    case NamedKey::Backspace:
        return 0x08;
    case NamedKey::Break:
        return 0x03; // VK_CANCEL, what Ctrl+Break sends
    case NamedKey::CapsLock:
        return kVkCapital;
    case NamedKey::Clear:
        return 0x0C;
    case NamedKey::Delete:
        return 0x2E;
    case NamedKey::Down:
        return 0x28;
    case NamedKey::End:
        return 0x23;
    case NamedKey::Enter:
        return 0x0D;
    case NamedKey::Escape:
        return 0x1B;
    case NamedKey::Help:
        return 0x2F;
    case NamedKey::Home:
        return 0x24;
    case NamedKey::Insert:
        return 0x2D;
    case NamedKey::Left:
        return 0x25;
    case NamedKey::NumLock:
        return 0x90;
    case NamedKey::PageDown:
        return 0x22;
    case NamedKey::PageUp:
        return 0x21;
    case NamedKey::PrintScreen:
        return 0x2C;
    case NamedKey::Right:
        return 0x27;
    case NamedKey::ScrollLock:
        return 0x91;
    case NamedKey::Tab:
        return 0x09;
    case NamedKey::Up:
        return 0x26;
    case NamedKey::Add:
        return 0x6B;
    case NamedKey::Subtract:
        return 0x6D;
    case NamedKey::Multiply:
        return 0x6A;
    case NamedKey::Divide:
        return 0x6F;
    default:
        break;
    }
    // F1 (0x70) .. F16 (0x7F) are consecutive.
    return static_cast<std::uint16_t>(0x70 +
                                      (static_cast<int>(key) - static_cast<int>(NamedKey::F1)));
}

// Arrows, Home, Insert and the like share scan codes with the numeric keypad; the extended flag is
// what tells the two apart.
bool WindowsKeyPlanner::isExtendedKey(std::uint16_t code) {
    switch (code) {
    case 0x03: // Break
    case 0x21: // Page Up
    case 0x22: // Page Down
    case 0x23: // End
    case 0x24: // Home
    case 0x25: // arrows
    case 0x26:
    case 0x27:
    case 0x28:
    case 0x2C: // Print Screen
    case 0x2D: // Insert
    case 0x2E: // Delete
    case 0x6F: // keypad Divide
    case 0x90: // Num Lock
    case 0xA3: // right Ctrl
    case 0xA5: // right Alt
    case 0x5B: // Windows keys
    case 0x5C:
        return true;
    default:
        return false;
    }
}

std::vector<WinInput> WindowsKeyPlanner::plan(const KeyActions& actions,
                                              const std::vector<WinInput>& heldKeys,
                                              bool capsLockOn) const {
    std::vector<WinInput> out;
    // Each entry is copied, so the release keeps the kind, code and extended flag of the key that
    // is held.
    for (WinInput up : heldKeys) {
        up.keyUp = true;
        out.push_back(up);
    }
    // Caps Lock would turn Shift+letter into a small letter: it is switched off right before
    // such a letter and switched back on at the end.
    bool caps = capsLockOn;
    bool capsSwitchedByUs = false;
    auto toggleCaps = [&]() {
        vk(out, kVkCapital, false);
        vk(out, kVkCapital, true);
        caps = !caps;
    };

    std::array<int, 3> held{}; // Press counts of Shift, Ctrl, Alt
    auto heldBits = [&]() {
        return (held[0] > 0 ? 1 : 0) | (held[1] > 0 ? 2 : 0) | (held[2] > 0 ? 4 : 0);
    };

    for (const KeyAction& a : actions) {
        switch (a.kind) {
        case KeyAction::Kind::Char: {
            const int mods = heldBits();
            // The layout is not asked for characters above U+FFFF, which do not fit a char16_t,
            // nor when no lookup function was given; -1 then selects the Unicode path, as it does
            // for a character the layout lacks.
            const short scan = (mods != 0 && a.ch < 0x10000 && m_vkKeyScan)
                                   ? m_vkKeyScan(static_cast<char16_t>(a.ch))
                                   : static_cast<short>(-1);
            if (scan == -1) {
                unicode(out, a.ch);
                break;
            }
            const auto code = static_cast<std::uint16_t>(scan & 0xFF);
            if (caps && code >= 'A' && code <= 'Z') {
                toggleCaps();
                // Flipped, not set: if the actions press Caps Lock between two letters, we may
                // switch it twice. Our two switches cancel out, and only the actions' own press
                // remains in effect at the end.
                capsSwitchedByUs = !capsSwitchedByUs;
            }
            // Only modifiers the character needs and the actions do not already hold are added.
            // With Ctrl held (mods 2) and a scan of 0x0651, the needed bits are 6, so extra is 4
            // and just Alt is pressed around the key.
            const int extra = ((scan >> 8) & 0x7) & ~mods;
            for (int m = 0; m < 3; ++m) {
                if ((extra & (1 << m)) != 0) {
                    vk(out, kModifierVk[static_cast<std::size_t>(m)], false);
                }
            }
            vk(out, code, false);
            vk(out, code, true);
            // Released in the reverse order of pressing; modifiers held by the actions stay down.
            for (int m = 2; m >= 0; --m) {
                if ((extra & (1 << m)) != 0) {
                    vk(out, kModifierVk[static_cast<std::size_t>(m)], true);
                }
            }
            break;
        }
        case KeyAction::Kind::Key: {
            const std::uint16_t code = virtualKeyFor(a.key);
            vk(out, code, false);
            vk(out, code, true);
            if (a.key == NamedKey::CapsLock) {
                // Follows the toggle the actions asked for, so later letters are judged by the
                // real state; it is not ours to undo.
                caps = !caps;
            }
            break;
        }
        case KeyAction::Kind::Press:
        case KeyAction::Kind::Release: {
            const auto m = static_cast<std::size_t>(a.modifier);
            if (a.kind == KeyAction::Kind::Press) {
                // Presses nest: only the first one sends a key-down and only the last matching
                // release a key-up. A release without a press is ignored.
                if (held[m]++ == 0) {
                    vk(out, kModifierVk[m], false);
                }
            } else if (held[m] > 0 && --held[m] == 0) {
                vk(out, kModifierVk[m], true);
            }
            break;
        }
        }
    }
    // Modifiers the actions never released go up here, or they would stay down after the typing.
    for (std::size_t m = 0; m < held.size(); ++m) {
        if (held[m] > 0) {
            vk(out, kModifierVk[m], true);
        }
    }
    if (capsSwitchedByUs) {
        toggleCaps();
    }
    return out;
}

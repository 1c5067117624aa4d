// Index of the layout by character and keysym; group arithmetic as XKB defines it.
#include "keys/x11/XkbLayout.h"

#include <algorithm>
#include <xkbcommon/xkbcommon.h>

// Answers lookups over a filled key table. buildIndex walks the keycodes, groups and levels and
// files each typeable level under its keysym and, when it types text, under its character;
// charCandidates and keysymCandidates then only read those two maps. A change to the keys
// therefore shows in them only after buildIndex runs again, which also ends the life of pointers
// they returned earlier.
bool XkbKeyInfo::hasSymbols() const {
    for (const auto& group : groups) {
        for (const auto& level : group) {
            if (level.keysym != 0) {
                return true;
            }
        }
    }
    return false;
}

// A group or level outside the key's own gives 0, the same value as an empty level, so callers can
// probe without checking ranges first.
std::uint32_t XkbKeyInfo::keysym(int group, int level) const {
    if (group < 0 || group >= numGroups()) {
        return 0;
    }
    const auto& levels = groups[static_cast<std::size_t>(group)];
    if (level < 0 || level >= static_cast<int>(levels.size())) {
        return 0;
    }
    return levels[static_cast<std::size_t>(level)].keysym;
}

// With two groups on the key and globalGroup 2, Wrap gives 2 % 2 = 0 and Clamp gives 1. The
// keycode is not range-checked and must lie within 0..255.
int XkbLayout::effectiveGroup(int keycode, int globalGroup) const {
    const auto& key = keys[static_cast<std::size_t>(keycode)];
    const int n = key.numGroups();
    if (n == 0) {
        return -1;
    }
    if (globalGroup < n) {
        return globalGroup;
    }
    switch (key.outOfRange) {
    case XkbKeyInfo::OutOfRange::Clamp:
        return n - 1;
    case XkbKeyInfo::OutOfRange::Redirect:
        // The redirect target can itself lie beyond the key's groups; the first group is used
        // then.
        return key.redirectGroup < n ? key.redirectGroup : 0;
    case XkbKeyInfo::OutOfRange::Wrap:
        break;
    }
    return globalGroup % n;
}

char32_t XkbLayout::textCharacter(std::uint32_t keysym) {
    // Keypad, function, modifier and dead keys live at 0xfe00..0xffff; a keypad "+" is a
    // different key to many programs than the "+" of the main block.
    const bool legacyText = keysym > 0 && keysym < 0xfe00;
    // Unicode keysyms are 0x01000000 plus the code point, so 0x010020AC passes here and is indexed
    // as U+20AC.
    const bool unicode = (keysym & 0xff000000U) == 0x01000000U;
    if (!legacyText && !unicode) {
        return 0;
    }
    const std::uint32_t c = xkb_keysym_to_utf32(keysym);
    // Control characters, and keysyms without a character (converted to 0), count as no text.
    return (c >= 0x20 && c != 0x7f) ? static_cast<char32_t>(c) : 0;
}

void XkbLayout::buildIndex(const std::vector<std::uint8_t>& excluded) {
    m_byChar.clear();
    m_byKeysym.clear();
    for (int kc = minKeycode; kc <= maxKeycode; ++kc) {
        if (std::find(excluded.begin(), excluded.end(), kc) != excluded.end()) {
            continue;
        }
        const auto& key = keys[static_cast<std::size_t>(kc)];
        for (int g = 0; g < key.numGroups(); ++g) {
            const auto& levels = key.groups[static_cast<std::size_t>(g)];
            for (int l = 0; l < static_cast<int>(levels.size()); ++l) {
                const XkbLevel& level = levels[static_cast<std::size_t>(l)];
                if (level.keysym == 0) {
                    continue;
                }
                const XkbCandidate base{static_cast<std::uint8_t>(kc), static_cast<std::uint8_t>(g),
                                        static_cast<std::uint8_t>(l), 0};
                // The two masks are tested separately: a level reached only with Ctrl or Alt is
                // found by keysym but not by character.
                if (level.keyMask != XMod::kUnreachable) {
                    XkbCandidate c = base;
                    c.mask = level.keyMask;
                    m_byKeysym[level.keysym].push_back(c);
                }
                const char32_t ch = textCharacter(level.keysym);
                if (ch != 0 && level.charMask != XMod::kUnreachable) {
                    XkbCandidate c = base;
                    c.mask = level.charMask;
                    m_byChar[ch].push_back(c);
                }
            }
        }
    }
}

const std::vector<XkbCandidate>* XkbLayout::charCandidates(char32_t c) const {
    const auto it = m_byChar.find(c);
    return it == m_byChar.end() ? nullptr : &it->second;
}

const std::vector<XkbCandidate>* XkbLayout::keysymCandidates(std::uint32_t keysym) const {
    const auto it = m_byKeysym.find(keysym);
    return it == m_byKeysym.end() ? nullptr : &it->second;
}

std::vector<std::uint8_t> XkbLayout::emptyKeycodes() const {
    std::vector<std::uint8_t> out;
    for (int kc = maxKeycode; kc >= minKeycode; --kc) {
        const auto& key = keys[static_cast<std::size_t>(kc)];
        // A key without symbols that still sets a modifier is not free: pressing it would change
        // the modifier state.
        if (!key.hasSymbols() && key.modmap == 0) {
            out.push_back(static_cast<std::uint8_t>(kc));
        }
    }
    return out;
}

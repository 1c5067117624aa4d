// How each action is typed on keymaps of our own. Key codes are evdev codes (the protocol's
// unit); the keymap names each key <Kn> with n = code + 8, the xkb key code.
#include "keys/wayland/WaylandKeyPlanner.h"

#include "keys/KeysError.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// The highest evdev code whose xkb code (code + 8) X programs under XWayland can still use.
constexpr std::uint32_t kMaxCode = 247;

// One row ties a named key to the keysym it produces and the place it takes in the keymap.
// keysymFor reads the keysym and typeNamed reads the code.
struct NamedKeyInfo {
    NamedKey key;
    std::uint32_t keysym;
    std::uint32_t code; // 0: none on a US keyboard below kMaxCode, a free code is taken
};

// Codes here must differ from each other, from kFixedChars and from the modifier keys: keyFor
// takes a fixed code without looking for a clash, and the emplace into m_keys would keep the first
// key, so the second would type the wrong symbol. The array size is explicit, so a new row needs
// it raised, and a size left too large adds zeroed rows.
constexpr std::array<NamedKeyInfo, 41> kNamedKeys{{
    {NamedKey::Backspace, XKB_KEY_BackSpace, 14},
    {NamedKey::Break, XKB_KEY_Break, 119},
    {NamedKey::CapsLock, XKB_KEY_Caps_Lock, 58},
    {NamedKey::Clear, XKB_KEY_Clear, 0},
    {NamedKey::Delete, XKB_KEY_Delete, 111},
    {NamedKey::Down, XKB_KEY_Down, 108},
    {NamedKey::End, XKB_KEY_End, 107},
    {NamedKey::Enter, XKB_KEY_Return, 28},
    {NamedKey::Escape, XKB_KEY_Escape, 1},
    {NamedKey::Help, XKB_KEY_Help, 138},
    {NamedKey::Home, XKB_KEY_Home, 102},
    {NamedKey::Insert, XKB_KEY_Insert, 110},
    {NamedKey::Left, XKB_KEY_Left, 105},
    {NamedKey::NumLock, XKB_KEY_Num_Lock, 69},
    {NamedKey::PageDown, XKB_KEY_Next, 109},
    {NamedKey::PageUp, XKB_KEY_Prior, 104},
    {NamedKey::PrintScreen, XKB_KEY_Print, 99},
    {NamedKey::Right, XKB_KEY_Right, 106},
    {NamedKey::ScrollLock, XKB_KEY_Scroll_Lock, 70},
    {NamedKey::Tab, XKB_KEY_Tab, 15},
    {NamedKey::Up, XKB_KEY_Up, 103},
    {NamedKey::F1, XKB_KEY_F1, 59},
    {NamedKey::F2, XKB_KEY_F2, 60},
    {NamedKey::F3, XKB_KEY_F3, 61},
    {NamedKey::F4, XKB_KEY_F4, 62},
    {NamedKey::F5, XKB_KEY_F5, 63},
    {NamedKey::F6, XKB_KEY_F6, 64},
    {NamedKey::F7, XKB_KEY_F7, 65},
    {NamedKey::F8, XKB_KEY_F8, 66},
    {NamedKey::F9, XKB_KEY_F9, 67},
    {NamedKey::F10, XKB_KEY_F10, 68},
    {NamedKey::F11, XKB_KEY_F11, 87},
    {NamedKey::F12, XKB_KEY_F12, 88},
    {NamedKey::F13, XKB_KEY_F13, 183},
    {NamedKey::F14, XKB_KEY_F14, 184},
    {NamedKey::F15, XKB_KEY_F15, 185},
    {NamedKey::F16, XKB_KEY_F16, 186},
    {NamedKey::Add, XKB_KEY_KP_Add, 78},
    {NamedKey::Subtract, XKB_KEY_KP_Subtract, 74},
    {NamedKey::Multiply, XKB_KEY_KP_Multiply, 55},
    {NamedKey::Divide, XKB_KEY_KP_Divide, 98},
}};

// Characters with their place on a US keyboard (the unshifted level).
struct FixedChar {
    std::uint32_t keysym;
    std::uint32_t code;
};

// Letters stand in lower case because typeChar looks up the base keysym, which is the lower-case
// one for cased letters: "Q" finds XKB_KEY_q and code 16. Shifted symbols such as "!" have no row,
// so they get a free code and need no Shift.
constexpr std::array<FixedChar, 48> kFixedChars{{
    {XKB_KEY_1, 2},
    {XKB_KEY_2, 3},
    {XKB_KEY_3, 4},
    {XKB_KEY_4, 5},
    {XKB_KEY_5, 6},
    {XKB_KEY_6, 7},
    {XKB_KEY_7, 8},
    {XKB_KEY_8, 9},
    {XKB_KEY_9, 10},
    {XKB_KEY_0, 11},
    {XKB_KEY_minus, 12},
    {XKB_KEY_equal, 13},
    {XKB_KEY_q, 16},
    {XKB_KEY_w, 17},
    {XKB_KEY_e, 18},
    {XKB_KEY_r, 19},
    {XKB_KEY_t, 20},
    {XKB_KEY_y, 21},
    {XKB_KEY_u, 22},
    {XKB_KEY_i, 23},
    {XKB_KEY_o, 24},
    {XKB_KEY_p, 25},
    {XKB_KEY_bracketleft, 26},
    {XKB_KEY_bracketright, 27},
    {XKB_KEY_a, 30},
    {XKB_KEY_s, 31},
    {XKB_KEY_d, 32},
    {XKB_KEY_f, 33},
    {XKB_KEY_g, 34},
    {XKB_KEY_h, 35},
    {XKB_KEY_j, 36},
    {XKB_KEY_k, 37},
    {XKB_KEY_l, 38},
    {XKB_KEY_semicolon, 39},
    {XKB_KEY_apostrophe, 40},
    {XKB_KEY_grave, 41},
    {XKB_KEY_backslash, 43},
    {XKB_KEY_z, 44},
    {XKB_KEY_x, 45},
    {XKB_KEY_c, 46},
    {XKB_KEY_v, 47},
    {XKB_KEY_b, 48},
    {XKB_KEY_n, 49},
    {XKB_KEY_m, 50},
    {XKB_KEY_comma, 51},
    {XKB_KEY_period, 52},
    {XKB_KEY_slash, 53},
    {XKB_KEY_space, 57},
}};

// Codes never handed out for other characters: the fixed ones above, the modifier keys of
// both sides, Meta and Compose (programs may track those by code).
std::vector<std::uint32_t> freeCodes() {
    // Indexed by evdev code, so each code in the two tables must be at most kMaxCode or the writes
    // below leave the array. The 247 codes less 40 named keys, 48 fixed characters and 9 modifier,
    // Meta and Compose keys leave 150 free ones, the lowest being 71.
    std::array<bool, kMaxCode + 1> taken{};
    // 0 is the marker for "no fixed place" in the tables and in keyFor, so it must not be handed
    // out as a code.
    taken[0] = true;
    for (const auto& k : kNamedKeys) {
        taken[k.code] = true;
    }
    for (const auto& c : kFixedChars) {
        taken[c.code] = true;
    }
    for (std::uint32_t code : {WaylandKeyPlanner::kShiftKey, WaylandKeyPlanner::kControlKey,
                               WaylandKeyPlanner::kAltKey, 54U, 97U, 100U, 125U, 126U, 127U}) {
        taken[code] = true;
    }
    std::vector<std::uint32_t> out;
    for (std::uint32_t code = 1; code <= kMaxCode; ++code) {
        if (!taken[code]) {
            out.push_back(code);
        }
    }
    return out;
}

// Built on first use and then shared by every plan. The codes are in ascending order and are taken
// from the front, so the same actions give the same steps each time.
const std::vector<std::uint32_t>& pool() {
    static const std::vector<std::uint32_t> codes = freeCodes();
    return codes;
}

std::uint32_t keysymForChar(char32_t c) {
    // The legacy keysym where one exists (EuroSign, eacute ...): programs know those best;
    // otherwise the Unicode keysym.
    const xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(c));
    return sym != XKB_KEY_NoSymbol ? sym : 0x01000000U + static_cast<std::uint32_t>(c);
}

// Gives the spelling of a keysym inside the keymap text. XKB_KEY_a becomes "a", while the digit 1
// becomes "0x31", since a bare "1" is left to the numeric form below.
std::string keysymText(std::uint32_t sym) {
    char name[64] = {};
    // The test for a leading '0' catches both the name "0" and the "0x..." form; the second test
    // catches the single digits 1 to 9 but lets longer names that start with a digit through.
    if (xkb_keysym_get_name(sym, name, sizeof name) > 0 && name[0] != '0' &&
        !(name[0] >= '1' && name[0] <= '9' && name[1] == '\0')) {
        return name;
    }
    // Digits and names xkbcommon only knows by number ("0x...") are written as numbers,
    // which the keymap format reads as keysyms from 10 on.
    std::snprintf(name, sizeof name, "0x%x", static_cast<unsigned>(sym));
    return name;
}

// One key of a keymap: the keysym without and with Shift (the same for keys Shift does not
// change).
struct KeyDef {
    std::uint32_t base = 0;
    std::uint32_t shifted = 0;
};

// Walks the actions once and appends steps to the plan while collecting the keys they need. The
// text of a keymap can only be written when its last key is known, so startKeymap reserves an
// empty slot and finishKeymap fills it. m_keys, m_bySym and m_nextFree belong to the current
// keymap, while m_held carries on across keymaps. The plan is held by reference and must outlive
// the builder.
class Builder {
public:
    explicit Builder(WaylandPlan& plan) : m_plan(plan) {}

    void run(const KeyActions& actions) {
        startKeymap();
        // Counts nested presses per modifier, so only the outermost pair moves the key: Press,
        // Press, Release, Release of Shift gives one down and one up. The index is the
        // enumerator's value, which must stay below 3.
        std::array<int, 3> pressCount{};
        for (const KeyAction& a : actions) {
            switch (a.kind) {
            case KeyAction::Kind::Char:
                typeChar(a.ch);
                break;
            case KeyAction::Kind::Key:
                typeNamed(a.key);
                break;
            case KeyAction::Kind::Press:
            case KeyAction::Kind::Release: {
                int& count = pressCount[static_cast<std::size_t>(a.modifier)];
                if (a.kind == KeyAction::Kind::Press) {
                    if (count++ == 0) {
                        holdModifier(a.modifier, true);
                    }
                } else if (count > 0 && --count == 0) {
                    holdModifier(a.modifier, false);
                }
                break;
            }
            }
        }
        // The parser balances every Press; actions built by hand may not.
        for (std::size_t m = 0; m < pressCount.size(); ++m) {
            // One release is enough whatever the count is, because nested presses put the key down
            // only once.
            if (pressCount[m] > 0) {
                holdModifier(static_cast<Modifier>(m), false);
            }
        }
        finishKeymap();
    }

private:
    static std::uint32_t modifierKey(Modifier m) {
        switch (m) {
        case Modifier::Shift:
            return WaylandKeyPlanner::kShiftKey;
        case Modifier::Ctrl:
            return WaylandKeyPlanner::kControlKey;
        case Modifier::Alt:
            return WaylandKeyPlanner::kAltKey;
        }
        return 0;
    }
    // These bits match xkb's fixed order of real modifiers (Shift, Lock, Control, Mod1), so Ctrl
    // is 0x4 and Alt 0x8. They agree with the modifier_map lines that keymapText writes, and both
    // must change together.
    static std::uint32_t modifierMask(Modifier m) {
        switch (m) {
        case Modifier::Shift:
            return WaylandKeyPlanner::kShiftMask;
        case Modifier::Ctrl:
            return WaylandKeyPlanner::kControlMask;
        case Modifier::Alt:
            return WaylandKeyPlanner::kAltMask;
        }
        return 0;
    }

    void step(WaylandStep::Kind kind, std::uint32_t value) {
        m_plan.steps.push_back({kind, value});
    }

    // Opens the next keymap with no keys and the whole free pool available again. No character may
    // keep a code from the keymap before, so both maps are cleared.
    void startKeymap() {
        m_keys.clear();
        m_bySym.clear();
        m_nextFree = 0;
        // The step's value is the index the new keymap is about to get, so it has to be read
        // before emplace_back grows the list.
        step(WaylandStep::Kind::Keymap, static_cast<std::uint32_t>(m_plan.keymaps.size()));
        m_plan.keymaps.emplace_back();
        // States the modifiers afresh after the upload. The mask is 0 here: the first keymap
        // starts with nothing held, and placeKey lets go of everything before it opens another.
        step(WaylandStep::Kind::Modifiers, m_held);
    }

    void finishKeymap() { m_plan.keymaps.back() = keymapText(); }

    // The key for `def`, identified by its base keysym; a free code when it has none yet.
    // nullopt when the pool of this keymap is used up.
    std::optional<std::uint32_t> keyFor(const KeyDef& def, std::uint32_t fixedCode) {
        // The base keysym is enough as identity, because typeChar and typeNamed derive the shifted
        // one from it: "a" and "A" both arrive as {a, A} and share one key.
        if (auto it = m_bySym.find(def.base); it != m_bySym.end()) {
            return it->second;
        }
        std::uint32_t code = fixedCode;
        // Only keys without a fixed place draw on the pool, so a full keymap still accepts
        // letters, digits and characters it already holds.
        if (code == 0) {
            if (m_nextFree >= pool().size()) {
                return std::nullopt;
            }
            code = pool()[m_nextFree++];
        }
        m_bySym.emplace(def.base, code);
        m_keys.emplace(code, def);
        return code;
    }

    // Returns the key's code in the current keymap, first moving on to a new keymap if the pool is
    // used up. With 150 free codes, the 151st distinct key without a fixed place causes the
    // switch. Callers must use the code at once, since a later call may replace the keymap.
    std::uint32_t placeKey(const KeyDef& def, std::uint32_t fixedCode) {
        if (auto code = keyFor(def, fixedCode)) {
            return *code;
        }
        // A new keymap: the modifiers the string holds are let go of before it and pressed
        // again after it. Compositors reset their state with a keymap but do not always tell
        // the programs, which would then type the rest without them.
        const std::uint32_t held = m_held;
        for (Modifier m : {Modifier::Shift, Modifier::Ctrl, Modifier::Alt}) {
            if ((held & modifierMask(m)) != 0) {
                holdModifier(m, false);
            }
        }
        // The old text must be written before startKeymap clears m_keys and adds a new last slot,
        // which is the one finishKeymap fills.
        finishKeymap();
        startKeymap();
        for (Modifier m : {Modifier::Shift, Modifier::Ctrl, Modifier::Alt}) {
            if ((held & modifierMask(m)) != 0) {
                holdModifier(m, true);
            }
        }
        // This lookup finds a code because the new keymap has used none of its pool yet.
        return *keyFor(def, fixedCode);
    }

    void tap(std::uint32_t code, bool withShift) {
        // Shift is added only when the string does not hold it already; otherwise the release
        // below would end the held Shift early. m_held is left alone, as this Shift lasts for one
        // key. "A" with Ctrl held sends mods 0x5 before the key and 0x4 after it.
        const bool addShift = withShift && (m_held & WaylandKeyPlanner::kShiftMask) == 0;
        if (addShift) {
            step(WaylandStep::Kind::Press, WaylandKeyPlanner::kShiftKey);
            step(WaylandStep::Kind::Modifiers, m_held | WaylandKeyPlanner::kShiftMask);
        }
        step(WaylandStep::Kind::Press, code);
        step(WaylandStep::Kind::Release, code);
        if (addShift) {
            step(WaylandStep::Kind::Release, WaylandKeyPlanner::kShiftKey);
            step(WaylandStep::Kind::Modifiers, m_held);
        }
    }

    void typeChar(char32_t c) {
        // Control characters, surrogates and values past the Unicode range are refused, so a line
        // feed throws with "U+000A". Enter and Tab are typed as named keys instead. The exception
        // leaves plan(), so the caller gets no partial plan.
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0x7F || (c < 0x20)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            throw KeysError(std::string("The character ") + code + " cannot be typed.");
        }
        const std::uint32_t sym = keysymForChar(c);
        const std::uint32_t lower = xkb_keysym_to_lower(sym);
        const std::uint32_t upper = xkb_keysym_to_upper(sym);
        // Both cases share a key only if the mapping works in both directions and the character is
        // one of the two forms. Otherwise tapping the shared key could give a different character,
        // so such a character gets a one-level key of its own that Shift does not change.
        const bool cased = lower != upper && (sym == lower || sym == upper) &&
                           xkb_keysym_to_upper(lower) == upper &&
                           xkb_keysym_to_lower(upper) == lower;
        const KeyDef def = cased ? KeyDef{lower, upper} : KeyDef{sym, sym};
        std::uint32_t fixedCode = 0;
        for (const auto& f : kFixedChars) {
            if (f.keysym == def.base) {
                fixedCode = f.code;
            }
        }
        const std::uint32_t code = placeKey(def, fixedCode);
        // A lower-case letter while the string holds Shift comes out upper case, as on a
        // keyboard ("+(xy)" types "XY").
        tap(code, cased && sym == upper);
    }

    void typeNamed(NamedKey key) {
        const std::uint32_t sym = WaylandKeyPlanner::keysymFor(key);
        std::uint32_t fixedCode = 0;
        for (const auto& k : kNamedKeys) {
            if (k.key == key) {
                fixedCode = k.code;
            }
        }
        // Shift+Tab is the usual back-tab.
        const KeyDef def =
            key == NamedKey::Tab ? KeyDef{sym, XKB_KEY_ISO_Left_Tab} : KeyDef{sym, sym};
        // Shift is not added for named keys; Shift held by the string is what selects the back-tab
        // level. A key whose table code is 0, such as Clear, takes a code from the same pool as
        // the characters.
        tap(placeKey(def, fixedCode), false);
    }

    // The key event comes first and the new mask after it, the same order tap uses. The modifier
    // keys need no placeKey call because keymapText puts them into every keymap.
    void holdModifier(Modifier m, bool down) {
        const std::uint32_t mask = modifierMask(m);
        step(down ? WaylandStep::Kind::Press : WaylandStep::Kind::Release, modifierKey(m));
        m_held = down ? (m_held | mask) : (m_held & ~mask);
        step(WaylandStep::Kind::Modifiers, m_held);
    }

    std::string keymapText() const {
        // Works on a copy, so the modifier keys can be added without touching m_keys. Their codes
        // are never in the pool, so they replace no typed key.
        std::map<std::uint32_t, KeyDef> keys = m_keys;
        keys[WaylandKeyPlanner::kShiftKey] = {XKB_KEY_Shift_L, XKB_KEY_Shift_L};
        keys[WaylandKeyPlanner::kControlKey] = {XKB_KEY_Control_L, XKB_KEY_Control_L};
        keys[WaylandKeyPlanner::kAltKey] = {XKB_KEY_Alt_L, XKB_KEY_Meta_L};
        std::string codes;
        std::string symbols;
        for (const auto& [code, def] : keys) {
            // Key "a" has evdev code 30, so it is written as <K38> = 38 with the two levels a and
            // A.
            const std::string name = "<K" + std::to_string(code + 8) + ">";
            codes += "        " + name + " = " + std::to_string(code + 8) + ";\n";
            if (def.base == def.shifted) {
                symbols += "        key " + name + " { type = \"ONE_LEVEL\", symbols[Group1] = [ " +
                           keysymText(def.base) + " ] };\n";
            } else {
                symbols += "        key " + name + " { type = \"TWO_LEVEL\", symbols[Group1] = [ " +
                           keysymText(def.base) + ", " + keysymText(def.shifted) + " ] };\n";
            }
        }
        const auto key = [](std::uint32_t code) { return "<K" + std::to_string(code + 8) + ">"; };
        // The maximum of 255 is kMaxCode + 8, so the two change together. The interpret rule
        // matches only keys listed in a modifier_map and makes each set its own modifier while
        // down; Caps Lock and Num Lock have no such line, so this keymap gives them no locking
        // action. ONE_LEVEL ignores all modifiers, which keeps "!" the same with Shift held.
        return "xkb_keymap {\n"
               "    xkb_keycodes \"orvane\" {\n"
               "        minimum = 8;\n"
               "        maximum = 255;\n" +
               codes +
               "    };\n"
               "    xkb_types \"orvane\" {\n"
               "        type \"ONE_LEVEL\" {\n"
               "            modifiers = none;\n"
               "            level_name[Level1] = \"Any\";\n"
               "        };\n"
               "        type \"TWO_LEVEL\" {\n"
               "            modifiers = Shift;\n"
               "            map[Shift] = Level2;\n"
               "            level_name[Level1] = \"Base\";\n"
               "            level_name[Level2] = \"Shift\";\n"
               "        };\n"
               "    };\n"
               "    xkb_compatibility \"orvane\" {\n"
               "        interpret Any+AnyOf(all) {\n"
               "            action = SetMods(modifiers=modMapMods,clearLocks);\n"
               "        };\n"
               "    };\n"
               "    xkb_symbols \"orvane\" {\n" +
               symbols + "        modifier_map Shift { " + key(WaylandKeyPlanner::kShiftKey) +
               " };\n        modifier_map Control { " + key(WaylandKeyPlanner::kControlKey) +
               " };\n        modifier_map Mod1 { " + key(WaylandKeyPlanner::kAltKey) +
               " };\n    };\n};\n";
    }

    WaylandPlan& m_plan;
    std::map<std::uint32_t, KeyDef> m_keys;         // evdev code -> key
    std::map<std::uint32_t, std::uint32_t> m_bySym; // base keysym -> evdev code
    std::size_t m_nextFree = 0;
    std::uint32_t m_held = 0;
};

} // namespace

// Codes are printed in decimal and masks in hex. A plan for "A" reads "keymap 0, mods 0x0, down
// 42, mods 0x1, down 30, up 30, up 42, mods 0x0".
std::string describeSteps(const std::vector<WaylandStep>& steps) {
    std::string out;
    for (const WaylandStep& s : steps) {
        if (!out.empty()) {
            out += ", ";
        }
        switch (s.kind) {
        case WaylandStep::Kind::Keymap:
            out += "keymap " + std::to_string(s.value);
            break;
        case WaylandStep::Kind::Press:
            out += "down " + std::to_string(s.value);
            break;
        case WaylandStep::Kind::Release:
            out += "up " + std::to_string(s.value);
            break;
        case WaylandStep::Kind::Modifiers: {
            char buf[24];
            std::snprintf(buf, sizeof buf, "mods 0x%x", static_cast<unsigned>(s.value));
            out += buf;
            break;
        }
        }
    }
    return out;
}

// An empty action list still gives one keymap, holding just the three modifier keys, and the two
// steps that open it.
WaylandPlan WaylandKeyPlanner::plan(const KeyActions& actions) {
    WaylandPlan result;
    Builder(result).run(actions);
    return result;
}

std::size_t WaylandKeyPlanner::freeKeyCount() {
    return pool().size();
}

std::uint32_t WaylandKeyPlanner::keysymFor(NamedKey key) {
    for (const auto& k : kNamedKeys) {
        if (k.key == key) {
            return k.keysym;
        }
    }
    // Reached for a key with no row in kNamedKeys. typeNamed does not check for this result, so
    // each NamedKey that can be typed needs a row.
    return XKB_KEY_NoSymbol;
}

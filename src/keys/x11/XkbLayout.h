// The keyboard layout as the X server currently has it, reduced to what typing needs: for
// every key, group and shift level the keysym and the modifiers that reach that level, plus
// the keys that set each modifier. Plain data (no X headers) so the planner can be tested
// with hand-made layouts.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

// Real modifier bits as the X protocol numbers them.
namespace XMod {
constexpr std::uint16_t kShift = 1U << 0;
constexpr std::uint16_t kLock = 1U << 1;
constexpr std::uint16_t kControl = 1U << 2;
constexpr std::uint16_t kMod1 = 1U << 3;
constexpr std::uint16_t kMod2 = 1U << 4;
constexpr std::uint16_t kMod3 = 1U << 5;
constexpr std::uint16_t kMod4 = 1U << 6;
constexpr std::uint16_t kMod5 = 1U << 7;
// A level that no combination of pressable modifiers reaches.
constexpr std::uint16_t kUnreachable = 0xFFFF;
} // namespace XMod

struct XkbLevel {
    std::uint32_t keysym = 0;
    // Fewest modifiers that select this level, from the level modifiers only (Shift, Level3,
    // Level5): how a character is typed. kUnreachable when none does.
    std::uint16_t charMask = XMod::kUnreachable;
    // The same, also allowing Ctrl and Alt: how a named key such as Break is typed.
    std::uint16_t keyMask = XMod::kUnreachable;
};

struct XkbKeyInfo {
    enum class OutOfRange : std::uint8_t { Wrap, Clamp, Redirect };

    OutOfRange outOfRange = OutOfRange::Wrap;
    std::uint8_t redirectGroup = 0;
    std::uint8_t modmap = 0;                   // real modifiers the key sets
    std::vector<std::vector<XkbLevel>> groups; // groups[group][level]
    // Per group, the modifiers the key's type looks at: a locked modifier outside them (Num
    // Lock for a letter) does not change what the key types.
    std::vector<std::uint16_t> typeMasks;

    int numGroups() const { return static_cast<int>(groups.size()); }
    bool hasSymbols() const;
    std::uint32_t keysym(int group, int level) const;
};

struct XkbCandidate {
    std::uint8_t keycode = 0;
    std::uint8_t group = 0; // the key's own group
    std::uint8_t level = 0;
    std::uint16_t mask = 0;
};

class XkbLayout {
public:
    int minKeycode = 8;
    int maxKeycode = 255;
    int numGroups = 1;
    std::array<XkbKeyInfo, 256> keys{};
    // The keycode that sets each real modifier bit when pressed; 0 when the layout has none.
    std::array<std::uint8_t, 8> modifierKey{};
    std::uint16_t altMask = 0;    // the modifier that Alt_L/Meta sets (usually Mod1)
    std::uint16_t level3Mask = 0; // ISO_Level3_Shift (usually Mod5)
    std::uint16_t level5Mask = 0; // ISO_Level5_Shift, when the layout has it

    // The group of `keycode` used while the keyboard is in `globalGroup`; -1 when the key has
    // no symbols.
    int effectiveGroup(int keycode, int globalGroup) const;

    // Indexes every character and keysym the layout types; keys in `excluded` (our own
    // spare bindings) are left out. Call after filling `keys`.
    void buildIndex(const std::vector<std::uint8_t>& excluded);

    const std::vector<XkbCandidate>* charCandidates(char32_t c) const;
    const std::vector<XkbCandidate>* keysymCandidates(std::uint32_t keysym) const;

    // Keycodes with no symbols and no modifier: free to bind for the moment, highest first.
    std::vector<std::uint8_t> emptyKeycodes() const;

    // The character a keysym types when it types text (not keypad, function or dead keys);
    // 0 otherwise.
    static char32_t textCharacter(std::uint32_t keysym);

private:
    std::unordered_map<char32_t, std::vector<XkbCandidate>> m_byChar;
    std::unordered_map<std::uint32_t, std::vector<XkbCandidate>> m_byKeysym;
};

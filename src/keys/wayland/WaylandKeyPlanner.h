// Turns key actions into what a Wayland virtual keyboard sends: keymaps of our own and the
// key and modifier events typed on them. The keymap holds exactly what the string needs:
// letters, digits, space and the named keys sit where a US keyboard has them (programs that
// look at key codes, e.g. for Enter, see the usual ones); every other character gets a free
// key code of its own. A character with an upper and a lower case form gets one key with
// both (Shift selects the upper one), so "+(xy)" types "XY" and "A" is Shift with the "a"
// key. Pure logic over xkbcommon's keysym tables, so exact sequences are pinned in tests
// without a compositor.
#pragma once

#include "keys/KeyAction.h"

#include <cstdint>
#include <string>
#include <vector>

struct WaylandStep {
    enum class Kind : std::uint8_t {
        Keymap,    // upload keymaps[value] (then wait until the compositor has it)
        Press,     // key `value` (an evdev key code) goes down
        Release,   // key `value` goes up
        Modifiers, // the depressed modifiers are now `value` (a mask of this keymap)
    };
    Kind kind = Kind::Press;
    std::uint32_t value = 0;

    friend bool operator==(const WaylandStep&, const WaylandStep&) = default;
};

struct WaylandPlan {
    std::vector<std::string> keymaps; // xkb keymap text, one per part of the string
    std::vector<WaylandStep> steps;
};

// "keymap 0, mods 0x0, down 30, up 30, ..." joined by ", ".
std::string describeSteps(const std::vector<WaylandStep>& steps);

class WaylandKeyPlanner {
public:
    // The real modifier bits of every keymap we make.
    static constexpr std::uint32_t kShiftMask = 1U << 0;
    static constexpr std::uint32_t kControlMask = 1U << 2;
    static constexpr std::uint32_t kAltMask = 1U << 3; // Mod1
    // Evdev key codes of the modifier keys (left Shift, Ctrl, Alt).
    static constexpr std::uint32_t kShiftKey = 42;
    static constexpr std::uint32_t kControlKey = 29;
    static constexpr std::uint32_t kAltKey = 56;

    // Throws KeysError, before any step is taken, when a character has no keysym. A string
    // with more distinct characters than there are free key codes is split into parts, each
    // with its own keymap; modifiers held across a part's end are released before the next
    // keymap and pressed again after it.
    static WaylandPlan plan(const KeyActions& actions);

    // How many characters of the free pool one keymap can hold.
    static std::size_t freeKeyCount();

    static std::uint32_t keysymFor(NamedKey key);
};

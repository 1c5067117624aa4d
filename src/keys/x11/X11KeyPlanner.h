// Turns key actions into the X requests that type them on a given layout: which keycode,
// which level modifiers around it, which group to lock, which spare keycode to bind. Pure
// logic over XkbLayout, so exact sequences can be pinned in tests without an X server.
#pragma once

#include "keys/KeyAction.h"
#include "keys/x11/SpareKeyPool.h"
#include "keys/x11/XkbLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct X11Step {
    enum class Kind : std::uint8_t {
        Press,      // fake key press of `keycode`
        Release,    // fake key release of `keycode`
        LockGroup,  // lock keyboard group `value`
        Bind,       // bind `keycode` to keysym `value` (a spare keycode)
        CheckLocks, // a lock key was typed: note the toggle, then unlock again
    };
    Kind kind = Kind::Press;
    std::uint8_t keycode = 0;
    std::uint32_t value = 0;

    friend bool operator==(const X11Step&, const X11Step&) = default;
};

// "bind 255 U+20AC", "down 50", "up 50", "group 1", "check-locks" joined by ", ".
std::string describeSteps(const std::vector<X11Step>& steps);

class X11KeyPlanner {
public:
    // The pool is updated with the bindings the plan makes; plan on a copy when the plan
    // may not be carried out.
    X11KeyPlanner(const XkbLayout& layout, SpareKeyPool& pool) : m_layout(layout), m_pool(pool) {}

    // `group`: the keyboard group in effect when typing starts (with nothing held).
    // Throws KeysError, before any step is taken, when the actions cannot be typed.
    std::vector<X11Step> plan(const KeyActions& actions, int group);

    // Plans made from now on bind a spare keycode anew only when its grace (see
    // SpareKeyPool) runs out within `maxWait` of `now`, the moment typing starts; a
    // keycode typed in the same plan never does then. A plan that would need more throws.
    // Without a limit every rebinding is planned and the caller waits as long as it takes.
    void limitRebindWait(SpareKeyPool::Clock::time_point now,
                         SpareKeyPool::Clock::duration maxWait);

    // The modifiers that would change what the planned keys type if they were locked:
    // Caps Lock always (clients apply it to any letter), plus what the types of the keys
    // used look at. The backend unlocks those of them that are locked while it types.
    std::uint16_t relevantModifiers() const { return m_relevant; }

    static std::uint32_t keysymFor(NamedKey key);
    static std::uint32_t keysymForChar(char32_t c);

private:
    void typeCandidate(const XkbCandidate& c);
    void typeSpare(std::uint32_t keysym, const std::string& what);
    void checkRebindWait(std::uint8_t keycode, const std::string& what) const;
    const XkbCandidate* choose(const std::vector<XkbCandidate>* candidates) const;
    std::uint8_t modifierKeycode(Modifier m) const;

    const XkbLayout& m_layout;
    SpareKeyPool& m_pool;
    std::vector<X11Step> m_steps;
    int m_group = 0;
    std::uint16_t m_held = 0; // modifiers held by Press actions
    std::uint16_t m_relevant = XMod::kLock;
    std::vector<std::uint8_t> m_sparesTyped; // spare keycodes typed by this plan

    struct RebindLimit {
        SpareKeyPool::Clock::time_point now;
        SpareKeyPool::Clock::time_point latest; // a rebinding may wait until then
    };
    std::optional<RebindLimit> m_rebindLimit;
};

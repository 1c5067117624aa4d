// How each action is typed on the current layout. A character found on the layout is typed
// with exactly the level modifiers (Shift, AltGr/Level3, Level5) that select it, locking its
// group when it lives in another one; anything else goes through a spare keycode.
#include "keys/x11/X11KeyPlanner.h"

#include "keys/KeysError.h"

#include <X11/keysym.h>
#include <algorithm>
#include <bit>
#include <cstdio>
#include <xkbcommon/xkbcommon.h>

namespace {

// Pads to at least four hex digits: 0xE9 becomes U+00E9, while 0x1F600 becomes U+1F600. Even eight
// digits fit the buffer.
std::string codepointName(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

} // namespace

// Renders a plan as one line of text; a key typed with one modifier reads like "down 50, down 38,
// up 38, up 50". An empty plan gives an empty string.
std::string describeSteps(const std::vector<X11Step>& steps) {
    std::string out;
    for (const X11Step& s : steps) {
        if (!out.empty()) {
            out += ", ";
        }
        switch (s.kind) {
        case X11Step::Kind::Press:
            out += "down " + std::to_string(s.keycode);
            break;
        case X11Step::Kind::Release:
            out += "up " + std::to_string(s.keycode);
            break;
        case X11Step::Kind::LockGroup:
            out += "group " + std::to_string(s.value);
            break;
        case X11Step::Kind::Bind: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "bind %u 0x%x", static_cast<unsigned>(s.keycode),
                          static_cast<unsigned>(s.value));
            out += buf;
            break;
        }
        case X11Step::Kind::CheckLocks:
            out += "check-locks";
            break;
        }
    }
    return out;
}

std::uint32_t X11KeyPlanner::keysymFor(NamedKey key) {
    switch (key) {
    case NamedKey::Backspace:
        return XK_BackSpace;
    case NamedKey::Break:
        return XK_Break;
    case NamedKey::CapsLock:
        return XK_Caps_Lock;
    case NamedKey::Clear:
        return XK_Clear;
    case NamedKey::Delete:
        return XK_Delete;
    case NamedKey::Down:
        return XK_Down;
    case NamedKey::End:
        return XK_End;
    case NamedKey::Enter:
        return XK_Return;
    case NamedKey::Escape:
        return XK_Escape;
    case NamedKey::Help:
        return XK_Help;
    case NamedKey::Home:
        return XK_Home;
    case NamedKey::Insert:
        return XK_Insert;
    case NamedKey::Left:
        return XK_Left;
    case NamedKey::NumLock:
        return XK_Num_Lock;
    case NamedKey::PageDown:
        return XK_Next;
    case NamedKey::PageUp:
        return XK_Prior;
    case NamedKey::PrintScreen:
        return XK_Print;
    case NamedKey::Right:
        return XK_Right;
    case NamedKey::ScrollLock:
        return XK_Scroll_Lock;
    case NamedKey::Tab:
        return XK_Tab;
    case NamedKey::Up:
        return XK_Up;
    case NamedKey::Add:
        return XK_KP_Add;
    case NamedKey::Subtract:
        return XK_KP_Subtract;
    case NamedKey::Multiply:
        return XK_KP_Multiply;
    case NamedKey::Divide:
        return XK_KP_Divide;
    default:
        break;
    }
    // Every name without a case above ends up here, so the function keys must be consecutive in
    // NamedKey too, and a new key that is not one needs its own case. F5 gives f = 4 and so XK_F1
    // + 4.
    const auto f = static_cast<int>(key) - static_cast<int>(NamedKey::F1);
    return XK_F1 + static_cast<std::uint32_t>(f); // F1..F16 are consecutive keysyms
}

std::uint32_t X11KeyPlanner::keysymForChar(char32_t c) {
    // The legacy keysym where one exists (EuroSign, eacute ...): older clients know those
    // best; otherwise the Unicode keysym 0x1000000 + code point.
    const xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(c));
    return sym != XKB_KEY_NoSymbol ? sym : 0x01000000U + static_cast<std::uint32_t>(c);
}

// Finds the key to press for a modifier by way of its modifier bit. Shift and Control have fixed
// bits, while the bit for Alt is taken from the layout. A result of 0 means there is no such key,
// and plan() turns that into an error.
std::uint8_t X11KeyPlanner::modifierKeycode(Modifier m) const {
    std::uint16_t mask = 0;
    switch (m) {
    case Modifier::Shift:
        mask = XMod::kShift;
        break;
    case Modifier::Ctrl:
        mask = XMod::kControl;
        break;
    case Modifier::Alt:
        mask = m_layout.altMask;
        break;
    }
    if (mask == 0) {
        return 0;
    }
    // The index is the lowest set bit of the mask: 0x08 selects entry 3. A mask of 0 has no such
    // bit, hence the early return.
    return m_layout.modifierKey[static_cast<std::size_t>(std::countr_zero(mask))];
}

// Returns the candidate with the lowest score, or null when there is none or no usable one; plan()
// then falls back to a spare keycode. The pointer refers into the list passed in.
const XkbCandidate* X11KeyPlanner::choose(const std::vector<XkbCandidate>* candidates) const {
    if (candidates == nullptr) {
        return nullptr;
    }
    const XkbCandidate* best = nullptr;
    int bestScore = 0;
    for (const XkbCandidate& c : *candidates) {
        // Prefer the group in use (no visible group switch), then the fewest modifiers.
        const bool switchGroup = m_layout.effectiveGroup(c.keycode, m_group) != c.group;
        // A group beyond the layout's own count cannot be reached by locking it, so such a
        // candidate is dropped.
        if (switchGroup && c.group >= m_layout.numGroups) {
            continue;
        }
        // Level 2 with one modifier in the current group scores 10 + 2 = 12, while an unmodified
        // key in another group scores 1000, so the first wins. Equal scores go to the lower
        // keycode, which keeps the choice independent of the list order.
        const int score = (switchGroup ? 1000 : 0) + std::popcount(c.mask) * 10 + c.level;
        if (best == nullptr || score < bestScore ||
            (score == bestScore && c.keycode < best->keycode)) {
            best = &c;
            bestScore = score;
        }
    }
    return best;
}

// Emits the steps for one key: group lock if needed, missing modifiers down, key down and up,
// modifiers up. The group is not switched back here; m_group remembers it, so further characters
// from the same group need no new lock.
void X11KeyPlanner::typeCandidate(const XkbCandidate& c) {
    if (m_layout.effectiveGroup(c.keycode, m_group) != c.group) {
        m_group = c.group;
        m_steps.push_back({X11Step::Kind::LockGroup, 0, c.group});
    }
    std::vector<std::uint8_t> extra;
    for (int b = 0; b < 8; ++b) {
        const auto bitMask = static_cast<std::uint16_t>(1U << b);
        // Modifiers already held by a Press action are skipped. Pressing them here would also
        // release them below and end that hold too early. With mask 0x81 and bit 0 held, only the
        // key for bit 7 is added.
        if ((c.mask & bitMask) != 0 && (m_held & bitMask) == 0) {
            extra.push_back(m_layout.modifierKey[static_cast<std::size_t>(b)]);
        }
    }
    for (std::uint8_t kc : extra) {
        m_steps.push_back({X11Step::Kind::Press, kc, 0});
    }
    const auto& masks = m_layout.keys[c.keycode].typeMasks;
    if (c.group < masks.size()) {
        // Collects all modifiers this key's type reacts to, not just the ones pressed: if one of
        // them is locked, it could select a different level. The caller uses the set to decide
        // which locks to lift.
        m_relevant |= masks[c.group];
    }
    m_steps.push_back({X11Step::Kind::Press, c.keycode, 0});
    m_steps.push_back({X11Step::Kind::Release, c.keycode, 0});
    // Released in reverse order, so the presses nest around the key.
    for (auto it = extra.rbegin(); it != extra.rend(); ++it) {
        m_steps.push_back({X11Step::Kind::Release, *it, 0});
    }
}

// Turns on the grace check for the next plans; without this call checkRebindWait() accepts every
// keycode. `now` should be taken just before planning, since both limits are measured from it.
void X11KeyPlanner::limitRebindWait(SpareKeyPool::Clock::time_point now,
                                    SpareKeyPool::Clock::duration maxWait) {
    m_rebindLimit = RebindLimit{now, now + maxWait};
}

// Runs while planning, before any event is sent, so a string that would have to wait too long is
// refused as a whole. It expects a keycode that allocate() has just handed out.
void X11KeyPlanner::checkRebindWait(std::uint8_t keycode, const std::string& what) const {
    if (!m_rebindLimit) {
        return;
    }
    const auto grace = SpareKeyPool::kRebindGrace;
    const std::string spares = std::to_string(m_pool.slots().size());
    // Keycodes used earlier in this plan need their own list: they are typed only when the plan is
    // carried out, so lastTyped does not show that use yet.
    const bool typedHere = std::ranges::find(m_sparesTyped, keycode) != m_sparesTyped.end();
    if (typedHere) {
        // Typed after `now`: its grace ends after now + grace at the earliest.
        if (m_rebindLimit->now + grace > m_rebindLimit->latest) {
            throw KeysError("The keyboard layout cannot type " + what +
                            ": the string needs more characters that the layout lacks than "
                            "there are free key codes (" +
                            spares + ") to bind them to.");
        }
        return;
    }
    const SpareKeyPool::Slot* slot = m_pool.slot(keycode);
    // A default lastTyped means never typed, so there is nothing to wait for. With a grace of 1000
    // ms and a limit of 50 ms, a key typed 960 ms ago passes, as its grace ends in 40 ms; one
    // typed 900 ms ago is refused.
    if (slot != nullptr && slot->lastTyped != SpareKeyPool::Clock::time_point{} &&
        slot->lastTyped + grace > m_rebindLimit->latest) {
        throw KeysError("The keyboard layout cannot type " + what + " yet: every free key code (" +
                        spares + ") was typed with another character less than " +
                        std::to_string(grace.count()) +
                        " ms ago, and binding one anew so soon could make a program that is "
                        "still catching up receive the wrong character. Try again in a moment.");
    }
}

// Types a keysym through the pool. An existing binding is reused without a Bind step or grace
// check, because the keycode's meaning does not change. A new one alters the pool even if a later
// action makes the plan fail, so the caller should plan on a copy.
void X11KeyPlanner::typeSpare(std::uint32_t keysym, const std::string& what) {
    std::uint8_t kc = m_pool.find(keysym);
    if (kc != 0) {
        // Without this, a binding in steady use would keep its old rank and could be the next one
        // evicted.
        m_pool.markUsed(kc);
    } else {
        kc = m_pool.allocate(keysym);
        if (kc == 0) {
            throw KeysError("The keyboard layout cannot type " + what +
                            " and has no free key code to bind it to.");
        }
        checkRebindWait(kc, what);
        // Bind has to come before the Press, which would otherwise produce the keycode's former
        // symbol or none.
        m_steps.push_back({X11Step::Kind::Bind, kc, keysym});
    }
    // A bound keycode has one group and the keysym on every level: no modifiers needed.
    m_steps.push_back({X11Step::Kind::Press, kc, 0});
    m_steps.push_back({X11Step::Kind::Release, kc, 0});
    if (std::ranges::find(m_sparesTyped, kc) == m_sparesTyped.end()) {
        m_sparesTyped.push_back(kc);
    }
}

// Walks the actions in order while tracking the group and the held modifiers, so each key is
// planned against the state its predecessors leave behind. This state is reset per call, but the
// pool is not. An action that cannot be typed throws, and no steps are returned.
std::vector<X11Step> X11KeyPlanner::plan(const KeyActions& actions, int group) {
    m_steps.clear();
    m_sparesTyped.clear();
    m_group = group;
    m_held = 0;
    // Caps Lock counts as relevant from the start, even if no key type in the plan mentions it.
    m_relevant = XMod::kLock;
    std::array<int, 3> pressCount{};
    for (const KeyAction& a : actions) {
        switch (a.kind) {
        case KeyAction::Kind::Char: {
            if (const XkbCandidate* c = choose(m_layout.charCandidates(a.ch))) {
                typeCandidate(*c);
            } else {
                typeSpare(keysymForChar(a.ch), "the character " + codepointName(a.ch));
            }
            break;
        }
        case KeyAction::Kind::Key: {
            const std::uint32_t sym = keysymFor(a.key);
            if (const XkbCandidate* c = choose(m_layout.keysymCandidates(sym))) {
                typeCandidate(*c);
            } else {
                typeSpare(sym, "the key {" + std::string(namedKeyName(a.key)) + "}");
            }
            // These keys change a lock that could alter the characters after them, so the executor
            // gets a step right behind the key to look at the lock state.
            if (a.key == NamedKey::CapsLock || a.key == NamedKey::NumLock) {
                m_steps.push_back({X11Step::Kind::CheckLocks, 0, 0});
            }
            break;
        }
        case KeyAction::Kind::Press:
        case KeyAction::Kind::Release: {
            const std::uint8_t kc = modifierKeycode(a.modifier);
            if (kc == 0) {
                throw KeysError("The keyboard layout has no " +
                                std::string(modifierName(a.modifier)) + " key.");
            }
            // A key can carry several modifier bits. All of them are recorded as held, so
            // typeCandidate() does not press a second key for one already in effect.
            const std::uint16_t bits = m_layout.keys[kc].modmap;
            int& count = pressCount[static_cast<std::size_t>(a.modifier)];
            if (a.kind == KeyAction::Kind::Press) {
                // Nested presses are counted: press, press, release, release gives one key-down
                // and one key-up. A Release without a Press is ignored, so the count never goes
                // negative.
                if (count++ == 0) {
                    m_steps.push_back({X11Step::Kind::Press, kc, 0});
                    m_held |= bits;
                }
            } else if (count > 0 && --count == 0) {
                m_steps.push_back({X11Step::Kind::Release, kc, 0});
                m_held &= static_cast<std::uint16_t>(~bits);
            }
            break;
        }
        }
    }
    // The parser balances every Press; actions built by hand may not.
    for (std::size_t m = 0; m < pressCount.size(); ++m) {
        // One release is enough even for a count of 2, since only the first press produced a
        // key-down. Without it the modifier would stay down after typing.
        if (pressCount[m] > 0) {
            m_steps.push_back(
                {X11Step::Kind::Release, modifierKeycode(static_cast<Modifier>(m)), 0});
        }
    }
    return m_steps;
}

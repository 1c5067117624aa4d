// Least-recently-used bookkeeping of the spare keycodes.
#include "keys/x11/SpareKeyPool.h"

#include <algorithm>

// Rebuilds the slots in two passes: first the bindings the server still confirms, then the empty
// keycodes as free slots. A keycode found in neither leaves the pool. m_slots stays untouched
// until the final move because the second pass still reads the old slots.
void SpareKeyPool::reconcile(
    const std::vector<std::uint8_t>& emptyKeycodes,
    const std::vector<std::pair<std::uint8_t, std::uint32_t>>& currentKeysyms) {
    std::vector<Slot> kept;
    for (const Slot& s : m_slots) {
        if (s.keysym == 0) {
            continue;
        }
        for (const auto& [kc, sym] : currentKeysyms) {
            if (kc == s.keycode && sym == s.keysym) {
                kept.push_back(s);
                break;
            }
        }
    }
    for (std::uint8_t kc : emptyKeycodes) {
        // `kept` grows inside this loop, so a keycode listed twice in emptyKeycodes still gets one
        // slot.
        const bool known =
            std::any_of(kept.begin(), kept.end(), [&](const Slot& s) { return s.keycode == kc; });
        if (!known) {
            // Keep what we know of when it was last typed: a keycode we just restored may
            // still be looked up by a slow client.
            Slot fresh{kc, 0, 0, {}};
            for (const Slot& old : m_slots) {
                if (old.keycode == kc) {
                    fresh.lastTyped = old.lastTyped;
                }
            }
            kept.push_back(fresh);
        }
    }
    m_slots = std::move(kept);
}

std::uint8_t SpareKeyPool::find(std::uint32_t keysym) const {
    for (const Slot& s : m_slots) {
        // Keysym 0 marks a free slot, so a search for 0 must not match one.
        if (s.keysym == keysym && keysym != 0) {
            return s.keycode;
        }
    }
    return 0;
}

// Taking over a bound slot leaves its lastTyped alone: the caller still needs that time to judge
// whether the keycode's grace has passed.
std::uint8_t SpareKeyPool::allocate(std::uint32_t keysym) {
    if (m_slots.empty()) {
        return 0;
    }
    Slot* best = nullptr;
    for (Slot& s : m_slots) {
        if (s.keysym == 0) {
            best = &s;
            break;
        }
        // With lastUse values 7, 3 and 5 and no free slot, the slot with 3 is rebound.
        if (best == nullptr || s.lastUse < best->lastUse) {
            best = &s;
        }
    }
    best->keysym = keysym;
    // The serial is raised before it is stored, so this slot now ranks as the most recently used.
    best->lastUse = ++m_serial;
    return best->keycode;
}

// Changes only the order of eviction; the grace period depends on markTyped. A keycode outside the
// pool is ignored by both.
void SpareKeyPool::markUsed(std::uint8_t keycode) {
    if (Slot* s = slotOf(keycode)) {
        s->lastUse = ++m_serial;
    }
}

void SpareKeyPool::markTyped(std::uint8_t keycode, Clock::time_point when) {
    if (Slot* s = slotOf(keycode)) {
        s->lastTyped = when;
    }
}

// The pointer refers into m_slots, so it must not be kept across reconcile() or clear().
const SpareKeyPool::Slot* SpareKeyPool::slot(std::uint8_t keycode) const {
    for (const Slot& s : m_slots) {
        if (s.keycode == keycode) {
            return &s;
        }
    }
    return nullptr;
}

SpareKeyPool::Slot* SpareKeyPool::slotOf(std::uint8_t keycode) {
    return const_cast<Slot*>(static_cast<const SpareKeyPool*>(this)->slot(keycode));
}

std::vector<std::uint8_t> SpareKeyPool::boundKeycodes() const {
    std::vector<std::uint8_t> out;
    for (const Slot& s : m_slots) {
        if (s.keysym != 0) {
            out.push_back(s.keycode);
        }
    }
    return out;
}

// Keycodes without symbols that we bind, for the moment, to characters the layout cannot
// type. A binding is kept while the backend lives (the next scan with the same character
// needs no keymap change) and the least recently used one is rebound when all are taken.
// A client looks a key up in the mapping it fetches when it handles the mapping change,
// which may be after a later change: rebinding a keycode right after it was typed could make
// a slow client see the new character. So a keycode is rebound (or restored) only when
// kRebindGrace has passed since it was last typed; the backend waits for that when it must.
// With short scans and a pool of spare keycodes that wait practically never happens; it
// paces a single string with more distinct missing characters than there are spares.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

class SpareKeyPool {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRebindGrace{1000};

    struct Slot {
        std::uint8_t keycode = 0;
        std::uint32_t keysym = 0; // 0: free (the keycode has no symbols)
        std::uint64_t lastUse = 0;
        Clock::time_point lastTyped{};
    };

    // Takes the layout's empty keycodes; keeps our bindings that the layout still shows
    // (keycode -> keysym as read from the server), drops the ones someone else changed.
    void reconcile(const std::vector<std::uint8_t>& emptyKeycodes,
                   const std::vector<std::pair<std::uint8_t, std::uint32_t>>& currentKeysyms);

    // The keycode bound to `keysym`, or 0.
    std::uint8_t find(std::uint32_t keysym) const;

    // A keycode for `keysym`: a free one first, else the least recently used binding.
    // Returns 0 when the pool is empty. The slot is marked bound and used.
    std::uint8_t allocate(std::uint32_t keysym);

    void markUsed(std::uint8_t keycode);
    void markTyped(std::uint8_t keycode, Clock::time_point when);
    const Slot* slot(std::uint8_t keycode) const;

    // Keycodes holding a binding of ours.
    std::vector<std::uint8_t> boundKeycodes() const;
    const std::vector<Slot>& slots() const { return m_slots; }
    void clear() { m_slots.clear(); }

private:
    Slot* slotOf(std::uint8_t keycode);
    std::vector<Slot> m_slots;
    std::uint64_t m_serial = 0;
};

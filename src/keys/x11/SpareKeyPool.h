// Keycodes without symbols that we bind, for the moment, to characters the layout cannot
// type. A binding is kept while the backend lives (the next scan with the same character
// needs no keymap change) and the least recently used one is rebound when all are taken.
//
// Why rebinding waits. The X server needs no wait: it carries out one client's requests in
// order, so a keymap change is in place before the key event sent after it. The receiving
// program is the reason. It turns a key event into a character with the keymap it holds
// when it handles that event, and after a mapping change it fetches the keymap anew, as it
// is at that moment, not as it was when the key was typed. A program that is behind (busy,
// or working through a burst of events and keymap changes) would therefore read a keycode
// that was rebound right after it was typed as the new character. So a keycode is rebound
// (or restored) only when kRebindGrace has passed since it was last typed. No round trip of
// ours can replace that wait: it is another program's progress that it waits for. (With a
// grace of 20 ms, xterm on Xvfb showed wrong characters for a string that rebinds every
// spare keycode.)
//
// The backend types on the caller's thread, in the program the user-interface thread. It
// waits out the rest of a grace period only when that rest ends within kMaxRebindWait of the
// call; a string that would need more is refused before anything is typed (KeysError): one
// with more distinct characters missing from the layout than there are spare keycodes, or
// one that arrives while every spare keycode was typed less than kRebindGrace ago. With
// short scans and a pool of spare keycodes (Xvfb's US layout leaves 19) neither happens in
// practice.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

class SpareKeyPool {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRebindGrace{1000};
    static constexpr std::chrono::milliseconds kMaxRebindWait{50};
    // A keycode typed in a call can never be rebound in the same call.
    static_assert(kMaxRebindWait < kRebindGrace);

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

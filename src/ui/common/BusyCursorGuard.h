// The hourglass pointer for the length of a scope: shown on construction, restored on
// every way out (return, exception). Guards nest.
#pragma once

class BusyCursorGuard {
public:
    BusyCursorGuard();
    ~BusyCursorGuard();
    BusyCursorGuard(const BusyCursorGuard&) = delete;
    BusyCursorGuard& operator=(const BusyCursorGuard&) = delete;

    // Restores the pointer before the scope ends; later calls and the destructor then do
    // nothing.
    void restore();

private:
    bool m_active = false;
};

// The test's own hands on a test X server's keyboard: lock Caps Lock, hold a key down as a
// user would, switch the group, take the focus away, look at the keymap. Xlib stays inside
// the .cpp file.
#pragma once

#include <QString>
#include <cstdint>

struct _XDisplay;

class TestKeyboard {
public:
    explicit TestKeyboard(const QString& display);
    ~TestKeyboard();
    TestKeyboard(const TestKeyboard&) = delete;
    TestKeyboard& operator=(const TestKeyboard&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    void setCapsLock(bool on);
    bool capsLock();
    void lockGroup(int group);
    int lockedGroup();
    // Presses (or releases) the first key whose symbol is `keysym`, as if a user held it.
    bool holdKey(std::uint32_t keysym, bool down);
    // Which modifiers are in effect (pressed, latched or locked).
    unsigned effectiveModifiers();
    void focusNothing();
    // Keycodes without any keysym in the core keymap.
    int emptyKeycodes();

private:
    _XDisplay* m_display = nullptr;
};

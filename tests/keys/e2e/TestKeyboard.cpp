// Xlib/XKB/XTest calls behind TestKeyboard.
#include "TestKeyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// XOpenDisplay returns null when it cannot connect; check isOpen() before calling the other
// methods, which use the display unchecked.
TestKeyboard::TestKeyboard(const QString& display)
    : m_display(XOpenDisplay(display.toLocal8Bit().constData())) {}

TestKeyboard::~TestKeyboard() {
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
    }
}

void TestKeyboard::setCapsLock(bool on) {
    // The mask limits the change to Caps Lock, so other locked modifiers stay as they are.
    XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
    // Waits until the server has handled the request, so that a program on another connection,
    // such as the tool, sees the new state. False keeps queued events.
    XSync(m_display, False);
}

bool TestKeyboard::capsLock() {
    XkbStateRec state{};
    XkbGetState(m_display, XkbUseCoreKbd, &state);
    // Looks at locked modifiers only, so a Caps Lock key that is merely held does not count.
    return (state.locked_mods & LockMask) != 0;
}

void TestKeyboard::lockGroup(int group) {
    XkbLockGroup(m_display, XkbUseCoreKbd, static_cast<unsigned>(group));
    XSync(m_display, False);
}

int TestKeyboard::lockedGroup() {
    XkbStateRec state{};
    XkbGetState(m_display, XkbUseCoreKbd, &state);
    return state.locked_group;
}

unsigned TestKeyboard::effectiveModifiers() {
    XkbStateRec state{};
    XkbGetState(m_display, XkbUseCoreKbd, &state);
    return state.mods;
}

bool TestKeyboard::holdKey(std::uint32_t keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (code == 0) {
        return false;
    }
    // The key stays down after a press until something releases it.
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    XSync(m_display, False);
    return true;
}

void TestKeyboard::focusNothing() {
    // With the focus on None the server discards key events until a new focus is set.
    XSetInputFocus(m_display, None, RevertToNone, CurrentTime);
    XSync(m_display, False);
}

int TestKeyboard::emptyKeycodes() {
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(m_display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* syms = XGetKeyboardMapping(m_display, static_cast<KeyCode>(minKeycode),
                                       maxKeycode - minKeycode + 1, &perKeycode);
    int empty = 0;
    for (int kc = 0; kc <= maxKeycode - minKeycode; ++kc) {
        bool any = false;
        for (int i = 0; i < perKeycode; ++i) {
            // The table is flat, with perKeycode entries for each keycode, counted from
            // minKeycode. With a minimum of 8 and 7 entries each, kc 2 is keycode 10 and covers
            // entries 14 to 20. One symbol in any of them makes the keycode used.
            any = any || syms[kc * perKeycode + i] != NoSymbol;
        }
        empty += any ? 0 : 1;
    }
    XFree(syms);
    return empty;
}

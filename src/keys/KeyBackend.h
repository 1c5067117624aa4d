// Something that types key actions into the window that has the keyboard focus. Create one
// with createPlatformBackend() and keep it: backends hold their connection and caches
// across calls, and scanning types one short string per scan.
#pragma once

#include "keys/KeyAction.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class KeyBackend {
public:
    KeyBackend() = default;
    KeyBackend(const KeyBackend&) = delete;
    KeyBackend& operator=(const KeyBackend&) = delete;
    virtual ~KeyBackend() = default;

    // Types the actions in order. Throws KeysError. Whatever can be checked beforehand (keys
    // the layout cannot produce, no focused window) is checked before the first key event,
    // so such a failure types nothing. Does not wait for the receiving program.
    virtual void type(const KeyActions& actions) = 0;

    // e.g. "X11 (XTest) on :0".
    virtual std::string name() const = 0;

    // A limit of this backend in the current session worth telling the user (e.g. a Wayland
    // session where only X programs receive keystrokes); empty when there is none.
    virtual std::string notice() const { return {}; }

    // A pause after each key event, in milliseconds (0: none, the default).
    void setDelayMs(int ms) { m_delayMs = ms < 0 ? 0 : ms; }
    int delayMs() const { return m_delayMs; }

    // Parses, then types: a malformed string throws KeysError and types nothing.
    void typeKeys(std::u32string_view keys);
    void typeUtf8(std::string_view keys);

protected:
    int m_delayMs = 0;
};

// The backend for this platform: SendInput on Windows; on Linux X11/XTest in an X11
// session, and in a Wayland session the compositor's virtual keyboard where it offers one,
// else XTest for the X programs under XWayland (its notice() says that native windows are
// out of reach). Throws KeysError with a message for the user when no backend can serve (no
// X display, a Wayland session without either, an X server without XTEST).
std::unique_ptr<KeyBackend> createPlatformBackend();

enum class BackendKind : std::uint8_t {
    Automatic, // as createPlatformBackend()
    X11,       // XTest on $DISPLAY
    Wayland,   // the Wayland virtual keyboard on $WAYLAND_DISPLAY
    Portal,    // the desktop portal (RemoteDesktop)
};

// The backend of the given kind. `why`, when given, receives in a sentence why this one was
// chosen (for Automatic: what the session offered). Throws KeysError like
// createPlatformBackend(), e.g. for a kind this build or platform does not have.
std::unique_ptr<KeyBackend> createBackend(BackendKind kind, std::string* why = nullptr);

// The portal backend lives in a library of its own (keys/portal, Qt D-Bus); a program that
// links it makes it known here (registerPortalBackend()). Without it, BackendKind::Portal
// is refused and a Wayland session without a virtual keyboard goes straight to XTest.
using BackendFactory = std::unique_ptr<KeyBackend> (*)();
void setPortalBackendFactory(BackendFactory factory);

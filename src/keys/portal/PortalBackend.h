// Types key actions through the desktop portal (org.freedesktop.portal.RemoteDesktop over
// D-Bus), for Wayland compositors without a virtual keyboard (GNOME, KDE): a remote desktop
// session with the keyboard device, then one keysym event per key. The first session asks
// the user's consent (the portal shows its dialog); the restore token the portal returns is
// kept (see Options) so that later sessions, also after a restart, need no new consent
// where the portal allows it. Qt Core and Qt D-Bus; the keys library itself stays Qt-free.
#pragma once

#include "keys/KeyBackend.h"

#include <functional>
#include <memory>
#include <string>

class PortalBackend final : public KeyBackend {
public:
    struct Options {
        // Empty: the session bus.
        std::string busAddress;
        // How long a portal request may take; the consent dialog gets consentTimeoutMs.
        int replyTimeoutMs = 10000;
        int consentTimeoutMs = 120000;
        // Where the restore token lives (the per-user settings when not given).
        std::function<std::string()> loadToken;
        std::function<void(const std::string&)> saveToken;
    };

    // Connects to the bus and checks that the portal is there; the session (and the consent)
    // comes with the first call to type(). Throws KeysError.
    explicit PortalBackend(Options options);
    PortalBackend() : PortalBackend(Options{}) {}
    ~PortalBackend() override;

    // Every action is turned into keysyms before the first event (a failure types nothing).
    // Waits for the portal's answers in a local event loop, at most the time-outs above.
    void type(const KeyActions& actions) override;
    std::string name() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Lets createBackend() offer the portal backend (BackendKind::Portal, and in a Wayland
// session without a virtual keyboard). Programs that link this library call it once.
void registerPortalBackend();

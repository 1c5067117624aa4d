// Types key actions into the focused X window with XTest, exactly, on whatever XKB layout
// is active: characters the layout has are typed with the modifiers and group they need;
// any other character through a spare keycode bound for it. Caps Lock, latched modifiers
// and modifier keys the user holds do not change what comes out. A call never waits long
// for a spare keycode (it runs on the user-interface thread): a string that would have to
// is refused before anything is typed (see keys/x11/SpareKeyPool.h).
#pragma once

#include "keys/KeyBackend.h"

#include <memory>
#include <string>

class X11Backend final : public KeyBackend {
public:
    // displayName empty: $DISPLAY. Throws KeysError when the display cannot be used.
    explicit X11Backend(const std::string& displayName = {});
    ~X11Backend() override;

    void type(const KeyActions& actions) override;
    std::string name() const override;
    std::string notice() const override;

    // How often the keyboard layout was read from the server (it is read again only after
    // it changed); lets tests and benchmarks see the cache work.
    int layoutReads() const;

    static bool isWaylandSession();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

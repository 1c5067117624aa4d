// Types key actions into the focused Wayland window through the compositor's virtual
// keyboard (zwp_virtual_keyboard_manager_v1: sway and other wlroots compositors). Each
// string is typed on a keymap of our own made for it (see keys/wayland/WaylandKeyPlanner.h),
// so any character arrives whatever the user's layout, and the user's own keyboard keeps its
// layout: the compositor switches back to it at the user's next key. Linux only.
#pragma once

#include "keys/KeyBackend.h"

#include <memory>
#include <string>

class WaylandBackend final : public KeyBackend {
public:
    // displayName empty: $WAYLAND_DISPLAY (a socket name or an absolute path). Throws
    // KeysError when the compositor cannot be reached or offers no virtual keyboard.
    explicit WaylandBackend(const std::string& displayName = {});
    ~WaylandBackend() override;

    // Plans the whole string first (a failure types nothing), uploads its keymap when it
    // differs from the last one and waits until the compositor has it, then sends the key
    // events and waits until the compositor has taken them all. A compositor that went away
    // since the last call is connected to anew.
    void type(const KeyActions& actions) override;
    std::string name() const override;

    // How many keymaps were uploaded so far: a keymap is sent again only when it changes.
    int keymapUploads() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Types key actions into the foreground window with SendInput (Windows only). The event
// sequence comes from WindowsKeyPlanner; this class adds what only Windows can tell: the
// layout's VkKeyScanW, the keys the user holds, Caps Lock, and the injection itself.
#pragma once

#include "keys/KeyBackend.h"

class WindowsBackend final : public KeyBackend {
public:
    void type(const KeyActions& actions) override;
    std::string name() const override { return "Windows (SendInput)"; }
};

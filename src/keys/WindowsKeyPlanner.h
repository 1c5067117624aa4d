// Turns key actions into the input events the Windows backend hands to SendInput. Plain
// C++ (no Windows headers) so the exact event sequences are tested on any platform.
// Characters go as Unicode events (any character, any layout); a character typed while
// Ctrl/Alt/Shift is held goes as the layout's virtual key (VkKeyScanW) so that the program
// sees e.g. Ctrl+C, not a bare "c". Named keys are virtual keys, with the extended flag where
// the key lives on the extended block.
#pragma once

#include "keys/KeyAction.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct WinInput {
    enum class Kind : std::uint8_t { VirtualKey, Unicode };
    Kind kind = Kind::VirtualKey;
    std::uint16_t code = 0; // virtual-key code, or a UTF-16 code unit
    bool keyUp = false;
    bool extended = false;

    friend bool operator==(const WinInput&, const WinInput&) = default;
};

// "vk 10 down, u+0061 down, u+0061 up, vk 10 up" (hex codes; "ext" marks extended keys).
std::string describeWinInputs(const std::vector<WinInput>& inputs);

class WindowsKeyPlanner {
public:
    // VkKeyScanW of the active layout: low byte the virtual key, high byte the shift state
    // (1 Shift, 2 Ctrl, 4 Alt); -1 when the layout has no key for the character.
    using VkKeyScanFn = std::function<short(char16_t)>;

    static constexpr std::uint16_t kVkShift = 0x10;
    static constexpr std::uint16_t kVkControl = 0x11;
    static constexpr std::uint16_t kVkMenu = 0x12;
    static constexpr std::uint16_t kVkCapital = 0x14;

    explicit WindowsKeyPlanner(VkKeyScanFn vkKeyScan) : m_vkKeyScan(std::move(vkKeyScan)) {}

    // heldKeys: modifier keys the user holds (released first; not pressed again, a key let
    // go of in the meantime would stick). capsLockOn: Caps Lock is switched off around the
    // typing when it would change a virtual-key character.
    std::vector<WinInput> plan(const KeyActions& actions, const std::vector<WinInput>& heldKeys,
                               bool capsLockOn) const;

    static std::uint16_t virtualKeyFor(NamedKey key);
    static bool isExtendedKey(std::uint16_t vk);

private:
    VkKeyScanFn m_vkKeyScan;
};

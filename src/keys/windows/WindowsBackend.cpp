// SendInput injection. With no delay the whole sequence goes in one SendInput call, which
// Windows inserts without interleaving the user's own typing.
#include "keys/WindowsBackend.h"

#include "keys/KeysError.h"
#include "keys/WindowsKeyPlanner.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace {

// Translates one planned event into the Win32 record. A Unicode event carries its UTF-16 unit in
// wScan with wVk at 0, as KEYEVENTF_UNICODE requires; any other kind is treated as a virtual key.
INPUT toInput(const WinInput& in) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    if (in.kind == WinInput::Kind::Unicode) {
        input.ki.wVk = 0;
        input.ki.wScan = in.code;
        input.ki.dwFlags = KEYEVENTF_UNICODE;
    } else {
        input.ki.wVk = in.code;
        // The scan code is filled in as well, for programs that read it instead of the virtual
        // key. MapVirtualKeyW yields 0 where the key has no translation.
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(in.code, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = in.extended ? KEYEVENTF_EXTENDEDKEY : 0;
    }
    // Added with |= so that a key-up keeps the Unicode or extended flag of its key-down.
    if (in.keyUp) {
        input.ki.dwFlags |= KEYEVENTF_KEYUP;
    }
    return input;
}

// Lists left and right keys separately, so the planner learns exactly which physical modifiers are
// down when typing starts.
std::vector<WinInput> heldModifierKeys() {
    static const WORD kKeys[] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                                 VK_LMENU,  VK_RMENU,  VK_LWIN,     VK_RWIN};
    std::vector<WinInput> held;
    for (WORD key : kKeys) {
        // The high bit says the key is down at this moment; the low bit does not, so it is masked
        // out.
        if ((GetAsyncKeyState(key) & 0x8000) != 0) {
            held.push_back(
                {WinInput::Kind::VirtualKey, key, false, WindowsKeyPlanner::isExtendedKey(key)});
        }
    }
    return held;
}

} // namespace

void WindowsBackend::type(const KeyActions& actions) {
    if (actions.empty()) {
        return;
    }
    HWND foreground = GetForegroundWindow();
    if (foreground == nullptr) {
        throw KeysError("No window has the keyboard focus: nothing was typed.");
    }
    // Windows keeps a layout per thread. Characters must be looked up in the layout of the thread
    // that owns the foreground window, which can differ from ours.
    const HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(foreground, nullptr));
    WindowsKeyPlanner planner(
        [layout](char16_t c) { return VkKeyScanExW(static_cast<WCHAR>(c), layout); });
    // For a lock key the low bit of GetKeyState is the toggle state, not whether the key is
    // pressed.
    const bool capsLockOn = (GetKeyState(VK_CAPITAL) & 0x0001) != 0;
    const std::vector<WinInput> plan = planner.plan(actions, heldModifierKeys(), capsLockOn);

    std::vector<INPUT> inputs;
    inputs.reserve(plan.size());
    for (const WinInput& in : plan) {
        inputs.push_back(toInput(in));
    }
    UINT sent = 0;
    if (m_delayMs <= 0) {
        sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    } else {
        for (INPUT& input : inputs) {
            // Stops at the first refused event, so `sent` stays the length of the accepted prefix:
            // if the third of ten fails, the error below reports 2 of 10.
            if (SendInput(1, &input, sizeof(INPUT)) != 1) {
                break;
            }
            ++sent;
            Sleep(static_cast<DWORD>(m_delayMs));
        }
    }
    if (sent != inputs.size()) {
        throw KeysError("Windows accepted only " + std::to_string(sent) + " of " +
                        std::to_string(inputs.size()) +
                        " key events: the focused window may belong to a program that runs "
                        "with higher rights.");
    }
}

// The SendInput sequences of the Windows backend, pinned on a US layout's VkKeyScanW.
#include "keys/WindowsKeyPlanner.h"
#include "keys/KeystrokeParser.h"

#include <gtest/gtest.h>

namespace {

short usVkKeyScan(char16_t c) {
    if (c >= u'a' && c <= u'z') {
        return static_cast<short>(c - u'a' + 'A');
    }
    if (c >= u'A' && c <= u'Z') {
        return static_cast<short>(0x100 | c);
    }
    if (c >= u'0' && c <= u'9') {
        return static_cast<short>(c);
    }
    if (c == u'!') {
        return 0x100 | '1';
    }
    return -1;
}

std::string plan(std::u32string_view keys, bool capsLock = false,
                 const std::vector<WinInput>& held = {}) {
    WindowsKeyPlanner planner(usVkKeyScan);
    return describeWinInputs(planner.plan(KeystrokeParser::parse(keys), held, capsLock));
}

TEST(WindowsKeyPlanner, TypesCharactersAsUnicodeAndKeysAsVirtualKeys) {
    EXPECT_EQ(plan(U"aÉ"), "u+0061 down, u+0061 up, u+00c9 down, u+00c9 up");
    EXPECT_EQ(plan(U"😀"), "u+d83d down, u+d83d up, u+de00 down, u+de00 up");
    EXPECT_EQ(plan(U"~{TAB}"), "vk d down, vk d up, vk 9 down, vk 9 up");
    EXPECT_EQ(plan(U"{LEFT}{DEL}{DIVIDE}{F16}"),
              "vk 25 ext down, vk 25 ext up, vk 2e ext down, vk 2e ext up, vk 6f ext down, "
              "vk 6f ext up, vk 7f down, vk 7f up");
}

TEST(WindowsKeyPlanner, CharactersWithModifiersUseTheLayoutsVirtualKey) {
    EXPECT_EQ(plan(U"^c"), "vk 11 down, vk 43 down, vk 43 up, vk 11 up");
    EXPECT_EQ(plan(U"+a"), "vk 10 down, vk 41 down, vk 41 up, vk 10 up");
    // "!" needs Shift on the layout; with Ctrl held Shift is added around it only.
    EXPECT_EQ(plan(U"^!"), "vk 11 down, vk 10 down, vk 31 down, vk 31 up, vk 10 up, vk 11 up");
    // No virtual key for € on this layout: Unicode with Ctrl held.
    EXPECT_EQ(plan(U"^€"), "vk 11 down, u+20ac down, u+20ac up, vk 11 up");
    EXPECT_EQ(plan(U"+(ab)"), "vk 10 down, vk 41 down, vk 41 up, vk 42 down, vk 42 up, vk 10 up");
}

TEST(WindowsKeyPlanner, HeldKeysAndCapsLockDoNotChangeWhatComesOut) {
    const std::vector<WinInput> held{{WinInput::Kind::VirtualKey, 0xA3, false, true}};
    EXPECT_EQ(plan(U"a", false, held), "vk a3 ext up, u+0061 down, u+0061 up");
    // Caps Lock would turn Shift+a into "a": off around the letter, back on at the end.
    EXPECT_EQ(plan(U"+a", true),
              "vk 10 down, vk 14 down, vk 14 up, vk 41 down, vk 41 up, vk 10 up, vk 14 down, "
              "vk 14 up");
    // Unicode characters are not affected by Caps Lock: no toggling.
    EXPECT_EQ(plan(U"a", true), "u+0061 down, u+0061 up");
    // A Caps Lock the string asks for is kept.
    EXPECT_EQ(plan(U"{CAPSLOCK}", false), "vk 14 down, vk 14 up");
}

} // namespace

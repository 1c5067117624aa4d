// How the X11 backend types on a given layout, pinned step by step on a small hand-made
// layout: level modifiers, AltGr, group switches, spare keycodes and their reuse.
#include "keys/x11/X11KeyPlanner.h"
#include "keys/KeysError.h"
#include "keys/KeystrokeParser.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace {

// Keycodes of the test layout.
constexpr std::uint8_t kA = 38;     // a A            (group 0)
constexpr std::uint8_t kQ = 24;     // q Q @          (AltGr gives @, like a German layout)
constexpr std::uint8_t kJ = 44;     // j J | Cyrillic о О in group 1
constexpr std::uint8_t kTab = 23;   // Tab ISO_Left_Tab
constexpr std::uint8_t kEnter = 36; // Return
constexpr std::uint8_t kShift = 50;
constexpr std::uint8_t kCtrl = 37;
constexpr std::uint8_t kAlt = 64;
constexpr std::uint8_t kAltGr = 92;
constexpr std::uint8_t kCaps = 66;

XkbLevel level(std::uint32_t sym, std::uint16_t mask) {
    return {sym, mask, mask};
}

XkbLayout testLayout(int spareKeys = 3) {
    XkbLayout l;
    l.minKeycode = 8;
    l.maxKeycode = 255;
    l.numGroups = 2;
    auto& a = l.keys[kA];
    a.groups = {{level('a', 0), level('A', XMod::kShift)}};
    auto& q = l.keys[kQ];
    q.groups = {{level('q', 0), level('Q', XMod::kShift), level('@', XMod::kMod5)}};
    auto& j = l.keys[kJ];
    j.groups = {{level('j', 0), level('J', XMod::kShift)},
                {level(XK_Cyrillic_o, 0), level(XK_Cyrillic_O, XMod::kShift)}};
    l.keys[kTab].groups = {{level(XK_Tab, 0), level(XK_ISO_Left_Tab, XMod::kShift)}};
    l.keys[kEnter].groups = {{level(XK_Return, 0)}};
    auto modifierKey = [&](std::uint8_t kc, std::uint32_t sym, std::uint16_t bit) {
        l.keys[kc].groups = {{level(sym, 0)}};
        l.keys[kc].modmap = static_cast<std::uint8_t>(bit);
    };
    modifierKey(kShift, XK_Shift_L, XMod::kShift);
    modifierKey(kCtrl, XK_Control_L, XMod::kControl);
    modifierKey(kAlt, XK_Alt_L, XMod::kMod1);
    modifierKey(kAltGr, XK_ISO_Level3_Shift, XMod::kMod5);
    modifierKey(kCaps, XK_Caps_Lock, XMod::kLock);
    l.modifierKey[0] = kShift;
    l.modifierKey[2] = kCtrl;
    l.modifierKey[3] = kAlt;
    l.modifierKey[7] = kAltGr;
    l.altMask = XMod::kMod1;
    l.level3Mask = XMod::kMod5;
    // Every other keycode has a symbol except the last `spareKeys`.
    for (int kc = 8; kc <= 255 - spareKeys; ++kc) {
        if (!l.keys[static_cast<std::size_t>(kc)].hasSymbols()) {
            l.keys[static_cast<std::size_t>(kc)].groups = {{level(XK_VoidSymbol, 0)}};
        }
    }
    l.buildIndex({});
    return l;
}

struct Fixture {
    XkbLayout layout = testLayout();
    SpareKeyPool pool;
    Fixture() { pool.reconcile(layout.emptyKeycodes(), {}); }
    std::string plan(std::u32string_view keys, int group = 0) {
        X11KeyPlanner planner(layout, pool);
        return describeSteps(planner.plan(KeystrokeParser::parse(keys), group));
    }
};

TEST(X11KeyPlanner, TypesEachCharacterWithExactlyTheModifiersItsLevelNeeds) {
    struct Case {
        std::u32string keys;
        std::string steps;
    };
    const Case cases[] = {
        {U"a", "down 38, up 38"},
        {U"A", "down 50, down 38, up 38, up 50"},
        {U"@", "down 92, down 24, up 24, up 92"},
        {U"+a", "down 50, down 38, up 38, up 50"},
        // Shift already held: the level needs no second press.
        {U"+A", "down 50, down 38, up 38, up 50"},
        {U"+(aA)", "down 50, down 38, up 38, down 38, up 38, up 50"},
        {U"^a", "down 37, down 38, up 38, up 37"},
        {U"%A", "down 64, down 50, down 38, up 38, up 50, up 64"},
        {U"~{TAB}+{TAB}", "down 36, up 36, down 23, up 23, down 50, down 23, up 23, up 50"},
        {U"\t", "down 23, up 23"},
    };
    for (const auto& c : cases) {
        Fixture f;
        EXPECT_EQ(f.plan(c.keys), c.steps) << describeActions(KeystrokeParser::parse(c.keys));
    }
}

TEST(X11KeyPlanner, LocksTheGroupThatHoldsACharacterAndStaysWhileItServes) {
    Fixture f;
    // о is only in group 1; j is in both groups at different levels: back to group 0.
    EXPECT_EQ(f.plan(U"оОj"),
              "group 1, down 44, up 44, down 50, down 44, up 44, up 50, group 0, down 44, up 44");
    // Starting in group 1, "a" (whose key has one group) needs no switch.
    EXPECT_EQ(f.plan(U"оa", 1), "down 44, up 44, down 38, up 38");
}

TEST(X11KeyPlanner, TypesMissingCharactersThroughSpareKeycodesAndReusesTheBinding) {
    Fixture f;
    EXPECT_EQ(f.plan(U"€a€"),
              "bind 255 0x20ac, down 255, up 255, down 38, up 38, down 255, up 255");
    // The binding outlives the call: the next string needs no keymap change.
    EXPECT_EQ(f.plan(U"€"), "down 255, up 255");
    // Characters without a legacy keysym are bound as Unicode keysyms.
    EXPECT_EQ(f.plan(U"😀"), "bind 254 0x101f600, down 254, up 254");
    // Named keys the layout lacks are bound too.
    EXPECT_EQ(f.plan(U"{F13}"), "bind 253 0xffca, down 253, up 253");
}

TEST(X11KeyPlanner, RebindsTheLeastRecentlyUsedSpareWhenAllAreTaken) {
    Fixture f; // three spare keycodes: 255, 254, 253
    EXPECT_EQ(f.plan(U"€Ω"), "bind 255 0x20ac, down 255, up 255, bind 254 0x7d9, down 254, up 254");
    EXPECT_EQ(f.plan(U"€"), "down 255, up 255"); // Ω (254) is now least recently used
    EXPECT_EQ(f.plan(U"ж"), "bind 253 0x6d6, down 253, up 253");
    EXPECT_EQ(f.plan(U"中"), "bind 254 0x1004e2d, down 254, up 254");
    EXPECT_EQ(f.pool.find(0x7d9), 0); // Ω's binding is gone
}

TEST(X11KeyPlanner, ALimitedWaitRefusesRebindingsWhoseGraceRunsOutLater) {
    using Clock = SpareKeyPool::Clock;
    using std::chrono::milliseconds;
    constexpr milliseconds kGrace = SpareKeyPool::kRebindGrace;
    constexpr milliseconds kLimit = SpareKeyPool::kMaxRebindWait;
    const Clock::time_point t0 = Clock::now();
    const auto plan = [](X11KeyPlanner& planner, std::u32string_view keys) {
        return describeSteps(planner.plan(KeystrokeParser::parse(keys), 0));
    };
    const auto refusal = [](X11KeyPlanner& planner, std::u32string_view keys) -> std::string {
        try {
            planner.plan(KeystrokeParser::parse(keys), 0);
        } catch (const KeysError& e) {
            return e.what();
        }
        return "(planned)";
    };
    Fixture f; // three spare keycodes: 255, 254, 253

    // Without a limit a string may rebind a keycode it typed itself (the caller waits).
    {
        SpareKeyPool pool = f.pool;
        X11KeyPlanner planner(f.layout, pool);
        EXPECT_EQ(plan(planner, U"€Ωж中"),
                  "bind 255 0x20ac, down 255, up 255, bind 254 0x7d9, down 254, up 254, "
                  "bind 253 0x6d6, down 253, up 253, bind 255 0x1004e2d, down 255, up 255");
    }
    // With a limit it may not: more missing characters than spare keycodes are refused.
    {
        SpareKeyPool pool = f.pool;
        X11KeyPlanner planner(f.layout, pool);
        planner.limitRebindWait(t0, kLimit);
        EXPECT_EQ(refusal(planner, U"€Ωж中"),
                  "The keyboard layout cannot type the character U+4E2D: the string needs more "
                  "characters that the layout lacks than there are free key codes (3) to bind "
                  "them to.");
    }

    // The three spare keycodes bound and typed at t0.
    X11KeyPlanner first(f.layout, f.pool);
    first.limitRebindWait(t0, kLimit);
    EXPECT_EQ(plan(first, U"€Ωж"), "bind 255 0x20ac, down 255, up 255, bind 254 0x7d9, down 254, "
                                   "up 254, bind 253 0x6d6, down 253, up 253");
    for (const std::uint8_t kc : {255, 254, 253}) {
        f.pool.markTyped(kc, t0);
    }
    // A character still bound needs no new binding, however recently it was typed.
    {
        SpareKeyPool pool = f.pool;
        X11KeyPlanner planner(f.layout, pool);
        planner.limitRebindWait(t0, kLimit);
        EXPECT_EQ(plan(planner, U"Ω€"), "down 254, up 254, down 255, up 255");
    }
    // A fourth character needs the least recently used keycode (255): planned only when its
    // grace runs out within the limit.
    struct Case {
        milliseconds after; // when the next call starts, after t0
        bool planned;
    };
    const Case cases[] = {
        {milliseconds(0), false},
        {kGrace - kLimit - milliseconds(1), false},
        {kGrace - kLimit, true},
        {kGrace, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after.count());
        SpareKeyPool pool = f.pool;
        X11KeyPlanner planner(f.layout, pool);
        planner.limitRebindWait(t0 + c.after, kLimit);
        if (c.planned) {
            EXPECT_EQ(plan(planner, U"中"), "bind 255 0x1004e2d, down 255, up 255");
        } else {
            EXPECT_EQ(refusal(planner, U"中"),
                      "The keyboard layout cannot type the character U+4E2D yet: every free key "
                      "code (3) was typed with another character less than 1000 ms ago, and "
                      "binding one anew so soon could make a program that is still catching up "
                      "receive the wrong character. Try again in a moment.");
        }
    }
}

TEST(X11KeyPlanner, RefusesBeforeAnyStepWhenSomethingCannotBeTyped) {
    XkbLayout noSpare = testLayout(0);
    SpareKeyPool pool;
    pool.reconcile(noSpare.emptyKeycodes(), {});
    X11KeyPlanner planner(noSpare, pool);
    try {
        planner.plan(KeystrokeParser::parse(U"a€"), 0);
        FAIL() << "planned a character with nowhere to type it";
    } catch (const KeysError& e) {
        EXPECT_STREQ(e.what(), "The keyboard layout cannot type the character U+20AC and has no "
                               "free key code to bind it to.");
    }

    XkbLayout noAlt = testLayout();
    noAlt.altMask = 0;
    SpareKeyPool pool2;
    X11KeyPlanner planner2(noAlt, pool2);
    EXPECT_THROW(planner2.plan(KeystrokeParser::parse(U"%a"), 0), KeysError);
}

TEST(X11KeyPlanner, OnlyLocksThatChangeTheKeysUsedAreNeutralised) {
    Fixture f;
    f.layout.keys[kA].typeMasks = {XMod::kShift | XMod::kLock};
    f.layout.keys[kEnter].typeMasks = {0};
    X11KeyPlanner planner(f.layout, f.pool);
    planner.plan(KeystrokeParser::parse(U"~"), 0);
    EXPECT_EQ(planner.relevantModifiers(), XMod::kLock); // Caps Lock always
    planner.plan(KeystrokeParser::parse(U"a~"), 0);
    EXPECT_EQ(planner.relevantModifiers(), XMod::kLock | XMod::kShift); // not Num Lock (Mod2)
}

TEST(X11KeyPlanner, LockKeysAreFollowedByALockCheck) {
    Fixture f;
    EXPECT_EQ(f.plan(U"{CAPSLOCK}a"), "down 66, up 66, check-locks, down 38, up 38");
}

TEST(XkbLayout, GroupsOutOfRangeFollowTheKeysRule) {
    XkbLayout l = testLayout();
    l.numGroups = 3;
    EXPECT_EQ(l.effectiveGroup(kJ, 2), 0); // wrap
    l.keys[kJ].outOfRange = XkbKeyInfo::OutOfRange::Clamp;
    EXPECT_EQ(l.effectiveGroup(kJ, 2), 1);
    l.keys[kJ].outOfRange = XkbKeyInfo::OutOfRange::Redirect;
    l.keys[kJ].redirectGroup = 1;
    EXPECT_EQ(l.effectiveGroup(kJ, 2), 1);
    EXPECT_EQ(l.effectiveGroup(255, 0), -1); // no symbols
}

TEST(XkbLayout, KeypadAndDeadKeysAreNotTextCharacters) {
    EXPECT_EQ(XkbLayout::textCharacter('a'), U'a');
    EXPECT_EQ(XkbLayout::textCharacter(XK_EuroSign), U'€');
    EXPECT_EQ(XkbLayout::textCharacter(0x1000000 + 0x4E2D), U'中');
    EXPECT_EQ(XkbLayout::textCharacter(XK_KP_Add), 0U);
    EXPECT_EQ(XkbLayout::textCharacter(XK_dead_acute), 0U);
    EXPECT_EQ(XkbLayout::textCharacter(XK_Return), 0U);
}

} // namespace

// How the Wayland backend types: the exact key and modifier events of a plan, and what the
// keymaps it makes give a program that reads them with xkbcommon, as programs do.
#include "keys/wayland/WaylandKeyPlanner.h"
#include "keys/KeysError.h"
#include "keys/KeystrokeParser.h"
#include "keys/Utf8.h"

#include <gtest/gtest.h>
#include <memory>
#include <xkbcommon/xkbcommon.h>

namespace {

WaylandPlan planOf(const char* keys) {
    return WaylandKeyPlanner::plan(KeystrokeParser::parseUtf8(keys));
}

// What a program reading the keymap receives for the plan's key presses: the text of each
// press under the modifiers in effect, and which modifiers were in effect.
struct Received {
    std::u32string text;
    std::string modifiers; // per press: "-" none, "S" Shift, "C" Ctrl, "A" Alt
};

Received receive(const WaylandPlan& plan) {
    Received r;
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES), xkb_context_unref);
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(nullptr, xkb_keymap_unref);
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(nullptr, xkb_state_unref);
    for (const WaylandStep& s : plan.steps) {
        switch (s.kind) {
        case WaylandStep::Kind::Keymap:
            keymap.reset(xkb_keymap_new_from_string(context.get(), plan.keymaps[s.value].c_str(),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS));
            EXPECT_NE(keymap, nullptr) << plan.keymaps[s.value];
            if (keymap == nullptr) {
                return r;
            }
            state.reset(xkb_state_new(keymap.get()));
            break;
        case WaylandStep::Kind::Modifiers:
            xkb_state_update_mask(state.get(), s.value, 0, 0, 0, 0, 0);
            break;
        case WaylandStep::Kind::Press: {
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), s.value + 8);
            if (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) {
                break;
            }
            const auto active = [&](const char* name) {
                return xkb_state_mod_name_is_active(state.get(), name, XKB_STATE_MODS_EFFECTIVE) >
                       0;
            };
            std::string mods;
            mods += active(XKB_MOD_NAME_SHIFT) ? "S" : "";
            mods += active(XKB_MOD_NAME_CTRL) ? "C" : "";
            mods += active(XKB_MOD_NAME_ALT) ? "A" : "";
            r.modifiers += mods.empty() ? "-" : mods;
            r.modifiers += ' ';
            r.text += static_cast<char32_t>(xkb_keysym_to_utf32(sym));
            break;
        }
        case WaylandStep::Kind::Release:
            break;
        }
    }
    return r;
}

TEST(WaylandKeyPlanner, PinsTheEventsOfLettersShiftAndNamedKeys) {
    const WaylandPlan plan = planOf("aA+(b)~");
    ASSERT_EQ(plan.keymaps.size(), 1U);
    EXPECT_EQ(describeSteps(plan.steps),
              "keymap 0, mods 0x0, "
              "down 30, up 30, "                                     // a
              "down 42, mods 0x1, down 30, up 30, up 42, mods 0x0, " // A: Shift around a
              "down 42, mods 0x1, down 48, up 48, up 42, mods 0x0, " // +(b)
              "down 28, up 28");                                     // Enter
}

TEST(WaylandKeyPlanner, EveryCharacterArrivesWhateverTheCaseAndModifiers) {
    struct Case {
        const char* keys;
        std::u32string text;
        std::string modifiers;
    };
    const Case cases[] = {
        {"abcABC", U"abcABC", "- - - S S S "},   {"+(xy)+(XY)", U"XYXY", "S S S S "},
        {"€ßжЖ😀中", U"€ßжЖ😀中", "- - - S - - "}, {"+(жß1)", U"Жß1", "S S S "},
        {"^a%(b+c)", U"abC", "C A SA "},         {"1 2\t", U"1 2\t", "- - - - "},
        {"{é 2}{TAB}", U"éé\t", "- - - "},
    };
    for (const Case& c : cases) {
        const Received r = receive(planOf(c.keys));
        EXPECT_EQ(encodeUtf8(r.text), encodeUtf8(c.text)) << c.keys;
        EXPECT_EQ(r.modifiers, c.modifiers) << c.keys;
    }
}

TEST(WaylandKeyPlanner, ManyDistinctCharactersAreSplitOverKeymapsWithModifiersKept) {
    const std::size_t count = WaylandKeyPlanner::freeKeyCount() + 20;
    std::u32string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + count; ++c) {
        text += c;
    }
    const KeyActions actions = KeystrokeParser::parse(U"+(ж" + text + U"ж)a");
    const WaylandPlan plan = WaylandKeyPlanner::plan(actions);
    EXPECT_EQ(plan.keymaps.size(), 2U);
    const Received r = receive(plan);
    EXPECT_EQ(encodeUtf8(r.text), encodeUtf8(U"Ж" + text + U"Жa"));
    // Shift is let go of before the second keymap and held again after it.
    const std::string steps = describeSteps(plan.steps);
    EXPECT_NE(steps.find("up 42, mods 0x0, keymap 1, mods 0x0, down 42, mods 0x1"),
              std::string::npos)
        << steps;
    EXPECT_TRUE(steps.ends_with("up 42, mods 0x0, down 30, up 30")) << steps;
}

TEST(WaylandKeyPlanner, RefusesWhatCannotBeTypedBeforeAnyStepAndReleasesWhatIsHeld) {
    for (char32_t bad : {U'\0', char32_t{0x7F}, char32_t{0x1B}, char32_t{0xD800}}) {
        const KeyActions actions{KeyAction::character(U'a'), KeyAction::character(bad)};
        EXPECT_THROW(WaylandKeyPlanner::plan(actions), KeysError) << static_cast<unsigned>(bad);
    }
    // Actions made by hand may leave a modifier pressed: it is let go of at the end.
    const KeyActions unbalanced{KeyAction::press(Modifier::Ctrl), KeyAction::character(U'c')};
    EXPECT_EQ(describeSteps(WaylandKeyPlanner::plan(unbalanced).steps),
              "keymap 0, mods 0x0, down 29, mods 0x4, down 46, up 46, up 29, mods 0x0");
}

} // namespace

// For each key level, the fewest modifiers that select it are found by asking the key's
// type, for every combination of the modifiers we can press, which level it gives - the
// same computation the server makes when the key is pressed.
#include "keys/x11/XkbLayoutReader.h"

#include "keys/KeysError.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <bit>
#include <memory>

namespace {

// Fetches the server's key map and turns it into an XkbLayout in three passes: copy keysyms, group
// rules and modifier map; pick one keycode for each modifier typing may press; then try the
// combinations of those modifiers on each key type. The order matters, because the second pass
// reads the copied keysyms and the third tries only modifiers the second found. The result has no
// character or keysym index until buildIndex is called on it.
struct XkbDescDeleter {
    void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, 0, True); }
};

int levelFor(const XkbKeyTypeRec* type, unsigned mods) {
    // Modifiers the type does not look at are dropped first: for a type that looks only at Shift,
    // Shift+Mod5 (0x81) becomes 0x01 and matches the Shift entry.
    const unsigned relevant = mods & type->mods.mask;
    for (int i = 0; i < type->map_count; ++i) {
        const XkbKTMapEntryRec& e = type->map[i];
        // Inactive entries are those whose virtual modifiers have no real one bound, so their mask
        // must not be matched.
        if (e.active && e.mods.mask == relevant) {
            return e.level;
        }
    }
    // XKB gives the first level to any combination the type does not list.
    return 0;
}

// Every subset of `bits`, fewest bits first.
std::vector<std::uint16_t> subsets(std::uint16_t bits) {
    std::vector<std::uint16_t> out;
    for (unsigned m = 0; m < 256; ++m) {
        if ((m & ~static_cast<unsigned>(bits)) == 0) {
            out.push_back(static_cast<std::uint16_t>(m));
        }
    }
    // The stable sort keeps numeric order among equal counts: for bits 0x81 the result is 0x00,
    // 0x01, 0x80, 0x81, so Shift alone is tried before Mod5 alone.
    std::stable_sort(out.begin(), out.end(), [](std::uint16_t a, std::uint16_t b) {
        return std::popcount(a) < std::popcount(b);
    });
    return out;
}

} // namespace

XkbLayout readXkbLayout(Display* display) {
    std::unique_ptr<XkbDescRec, XkbDescDeleter> xkb(
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd));
    if (!xkb || xkb->map == nullptr) {
        throw KeysError("The X server did not send its keyboard layout.");
    }
    XkbLayout layout;
    layout.minKeycode = xkb->min_key_code;
    layout.maxKeycode = xkb->max_key_code;
    // Starts at 1 so that a map whose keys all lack symbols still reports one group.
    int groups = 1;

    for (int kc = layout.minKeycode; kc <= layout.maxKeycode; ++kc) {
        auto& key = layout.keys[static_cast<std::size_t>(kc)];
        const unsigned char info = XkbKeyGroupInfo(xkb.get(), kc);
        switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange:
            key.outOfRange = XkbKeyInfo::OutOfRange::Clamp;
            break;
        case XkbRedirectIntoRange:
            key.outOfRange = XkbKeyInfo::OutOfRange::Redirect;
            break;
        default:
            key.outOfRange = XkbKeyInfo::OutOfRange::Wrap;
        }
        key.redirectGroup = static_cast<std::uint8_t>(XkbOutOfRangeGroupNumber(info));
        key.modmap = xkb->map->modmap != nullptr ? xkb->map->modmap[kc] : 0;
        const int numGroups = XkbKeyNumGroups(xkb.get(), kc);
        groups = std::max(groups, numGroups);
        key.groups.resize(static_cast<std::size_t>(numGroups));
        for (int g = 0; g < numGroups; ++g) {
            const int width = XkbKeyGroupWidth(xkb.get(), kc, g);
            auto& levels = key.groups[static_cast<std::size_t>(g)];
            levels.resize(static_cast<std::size_t>(width));
            for (int l = 0; l < width; ++l) {
                // The macro takes the level before the group. Both masks of the level stay
                // kUnreachable until the last pass.
                levels[static_cast<std::size_t>(l)].keysym =
                    static_cast<std::uint32_t>(XkbKeySymEntry(xkb.get(), kc, l, g));
            }
        }
    }
    layout.numGroups = groups;

    // The keys that set modifiers: only true shift keys qualify (a Mode_switch key shares
    // Mod5 with ISO_Level3_Shift on many layouts but switches the group instead).
    auto same = [&](int kc, std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) {
        const auto& key = layout.keys[static_cast<std::size_t>(kc)];
        // A key without groups would otherwise pass the loop below without a single comparison.
        if (key.numGroups() == 0) {
            return false;
        }
        for (int g = 0; g < key.numGroups(); ++g) {
            // The first level of every group must match, so the key acts as this modifier
            // whichever group is in effect.
            const std::uint32_t sym = key.keysym(g, 0);
            if (sym != a && (b == 0 || sym != b) && (c == 0 || sym != c)) {
                return false;
            }
        }
        return true;
    };
    auto pick = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c,
                    std::uint16_t* maskOut) -> void {
        // The order is a preference: a right-hand key is considered only when no keycode qualifies
        // for the left-hand one.
        for (std::uint32_t want : {a, b, c}) {
            if (want == 0) {
                continue;
            }
            for (int kc = layout.minKeycode; kc <= layout.maxKeycode; ++kc) {
                const auto& key = layout.keys[static_cast<std::size_t>(kc)];
                // The key must set exactly one modifier, since it is stored under a single bit and
                // pressing it must not bring in another.
                if (key.modmap == 0 || std::popcount(key.modmap) != 1 || !same(kc, want)) {
                    continue;
                }
                // The bit number is the index: modmap 0x80 (Mod5) goes to modifierKey[7].
                const auto bitIndex = static_cast<std::size_t>(std::countr_zero(key.modmap));
                if (layout.modifierKey[bitIndex] == 0) {
                    layout.modifierKey[bitIndex] = static_cast<std::uint8_t>(kc);
                }
                // When an earlier pick has claimed the bit with another key, the search goes on
                // and the mask may stay 0.
                if (layout.modifierKey[bitIndex] == kc) {
                    if (maskOut != nullptr && *maskOut == 0) {
                        *maskOut = key.modmap;
                    }
                    return;
                }
            }
        }
    };
    std::uint16_t shiftMask = 0;
    std::uint16_t controlMask = 0;
    // The order of the picks settles shared bits: if Alt_L and ISO_Level3_Shift both set Mod1, Alt
    // takes it first and level3Mask stays 0.
    pick(XK_Shift_L, XK_Shift_R, 0, &shiftMask);
    pick(XK_Control_L, XK_Control_R, 0, &controlMask);
    pick(XK_Alt_L, XK_Alt_R, XK_Meta_L, &layout.altMask);
    pick(XK_ISO_Level3_Shift, 0, 0, &layout.level3Mask);
    pick(XK_ISO_Level5_Shift, 0, 0, &layout.level5Mask);
    if (shiftMask != XMod::kShift) {
        layout.modifierKey[0] = 0; // a "Shift" key that does not set Shift is no use
    }
    if (controlMask != XMod::kControl) {
        layout.modifierKey[2] = 0;
    }
    if (layout.level3Mask == layout.altMask) {
        layout.level3Mask = 0; // a layout where AltGr is just Alt has no third level to reach
    }

    // Shift counts only on its own bit. Caps Lock and Num Lock keys are not picked above, so locks
    // are not planned as a way to a level.
    const auto levelBits = static_cast<std::uint16_t>((shiftMask & XMod::kShift) |
                                                      layout.level3Mask | layout.level5Mask);
    const auto keyBits = static_cast<std::uint16_t>(levelBits | controlMask | layout.altMask);
    // With Shift and Mod5 as level modifiers there are 4 combinations for characters; adding
    // Control and Mod1 makes 16 for named keys.
    const auto charCombos = subsets(levelBits);
    const auto keyCombos = subsets(keyBits);

    for (int kc = layout.minKeycode; kc <= layout.maxKeycode; ++kc) {
        auto& key = layout.keys[static_cast<std::size_t>(kc)];
        key.typeMasks.resize(key.groups.size());
        for (int g = 0; g < key.numGroups(); ++g) {
            const XkbKeyTypeRec* type = XkbKeyKeyType(xkb.get(), kc, g);
            key.typeMasks[static_cast<std::size_t>(g)] = type->mods.mask;
            auto& levels = key.groups[static_cast<std::size_t>(g)];
            for (std::uint16_t m : charCombos) {
                const auto l = static_cast<std::size_t>(levelFor(type, m));
                // The combinations come fewest modifiers first, so the first to reach a level is
                // kept and later ones must not overwrite it. A four-level type on Shift and Mod5
                // typically gets 0x00, 0x01, 0x80 and 0x81 for levels 0 to 3. The size check keeps
                // a level beyond the key's width from being written.
                if (l < levels.size() && levels[l].charMask == XMod::kUnreachable) {
                    levels[l].charMask = m;
                }
            }
            for (std::uint16_t m : keyCombos) {
                const auto l = static_cast<std::size_t>(levelFor(type, m));
                // A level selected only by Control gets keyMask 0x04 here while its charMask stays
                // kUnreachable, so it can serve a named key but never a character.
                if (l < levels.size() && levels[l].keyMask == XMod::kUnreachable) {
                    levels[l].keyMask = m;
                }
            }
        }
    }
    return layout;
}

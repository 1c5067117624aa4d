// orvane-wayland-target: a native Wayland window that records the keys it receives, for the
// end-to-end tests. It maps one small window, and once it has the keyboard focus and a
// keymap it says "ready" on stderr. Each key press is then written to stdout, unbuffered, as
// a terminal would send it: the key's text in UTF-8 (Enter "\r", Tab "\t", Ctrl+A "\x01"),
// Alt as an ESC prefix, and keys without text as "{KeysymName}" (e.g. "{F12}", "{Left}").
// It reads the keymap the compositor sends, so what it writes is what a program receives.
#include "xdg-shell-client-protocol.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// One object on main's stack, passed as the data pointer of every listener here. The callbacks run
// inside main's roundtrip and dispatch calls, on the one thread, so the fields need no lock.
struct Target {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    // Follows enter and leave; onKey does not look at it.
    bool focused = false;
    // Never goes back to false, so "ready" is written at most once, even if the focus is lost and
    // regained.
    bool announced = false;
    bool closed = false;
};

// A write may take only part of the text, so the loop goes on from the first unwritten byte. An
// error or a zero return drops the rest.
void writeOut(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void announce(Target& t) {
    // Keymap and focus may come in either order. onKeymap and onEnter both call this, and the one
    // that completes the pair prints the line.
    if (!t.announced && t.focused && t.state != nullptr) {
        t.announced = true;
        std::fputs("ready\n", stderr);
        std::fflush(stderr);
    }
}

// Makes a white buffer in shared memory with four bytes per pixel: 200 by 100 gives a stride of
// 800 and a size of 80000 bytes.
wl_buffer* makeBuffer(wl_shm* shm, int width, int height) {
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("target", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        return nullptr;
    }
    void* data =
        mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data != MAP_FAILED) {
        // All bits set is white in XRGB8888, whose X byte is ignored.
        std::memset(data, 0xff, static_cast<std::size_t>(size));
        munmap(data, static_cast<std::size_t>(size));
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, so the pool and the descriptor can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// --- keyboard ---

void onKeymap(void* data, wl_keyboard* /*kb*/, std::uint32_t format, int fd, std::uint32_t size) {
    // The descriptor belongs to this callback, so each path closes it. The mapping stays valid
    // after the close.
    auto& t = *static_cast<Target*>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    // The length runs to the first NUL, which must lie within the mapping.
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(
        t.xkb, static_cast<const char*>(text), std::strlen(static_cast<const char*>(text)),
        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (keymap == nullptr) {
        std::fputs("orvane-wayland-target: a keymap could not be read\n", stderr);
        // The previous keymap and state, if there are any, stay in use.
        return;
    }
    // Replaced only once the new keymap has compiled. On the first keymap both pointers are null,
    // which the unref calls ignore. The new state has no modifiers down until onModifiers fills
    // it.
    xkb_state_unref(t.state);
    xkb_keymap_unref(t.keymap);
    t.keymap = keymap;
    t.state = xkb_state_new(keymap);
    announce(t);
}

void onEnter(void* data, wl_keyboard* /*kb*/, std::uint32_t /*serial*/, wl_surface* /*s*/,
             wl_array* /*keys*/) {
    auto& t = *static_cast<Target*>(data);
    t.focused = true;
    announce(t);
}

void onLeave(void* data, wl_keyboard* /*kb*/, std::uint32_t /*serial*/, wl_surface* /*s*/) {
    static_cast<Target*>(data)->focused = false;
    std::fputs("orvane-wayland-target: lost the keyboard focus\n", stderr);
}

void onKey(void* data, wl_keyboard* /*kb*/, std::uint32_t /*serial*/, std::uint32_t /*time*/,
           std::uint32_t key, std::uint32_t state) {
    auto& t = *static_cast<Target*>(data);
    // Releases write nothing, and without a keymap a key cannot be translated.
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || t.state == nullptr) {
        return;
    }
    // Wayland sends evdev codes, and XKB keycodes lie 8 higher: the A key is 30 in evdev and 38
    // here.
    const xkb_keycode_t code = key + 8;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(t.state, code);
    if (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) {
        return; // modifier keys type nothing
    }
    std::string out;
    // The call gives 1 for active, 0 for inactive and -1 for a modifier the keymap does not know,
    // so only a positive result counts as Alt.
    if (xkb_state_mod_name_is_active(t.state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0) {
        out += '\x1b';
    }
    char text[64] = {};
    // xkbcommon applies Ctrl itself here, so Ctrl+A arrives as the byte 0x01. Zero means the key
    // has no text, and its name is used instead.
    if (xkb_state_key_get_utf8(t.state, code, text, sizeof text) > 0) {
        out += text;
    } else {
        char name[64] = {};
        xkb_keysym_get_name(sym, name, sizeof name);
        // Alt+F12 ends up as ESC followed by "{F12}".
        out += std::string("{") + name + "}";
    }
    writeOut(out);
}

void onModifiers(void* data, wl_keyboard* /*kb*/, std::uint32_t /*serial*/, std::uint32_t depressed,
                 std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    auto& t = *static_cast<Target*>(data);
    if (t.state != nullptr) {
        // The compositor tracks the modifiers and sends finished masks. Its group is the layout in
        // effect, so it goes in as the locked layout and the other two layouts stay 0.
        xkb_state_update_mask(t.state, depressed, latched, locked, 0, 0, group);
    }
}

// In Wayland at this seat version the client does the repeating. Nothing is done here, so a key
// held down is written once.
void onRepeatInfo(void* /*data*/, wl_keyboard* /*kb*/, std::int32_t /*rate*/,
                  std::int32_t /*delay*/) {}

// The entries are matched by position and must keep the protocol's event order.
const wl_keyboard_listener kKeyboardListener{onKeymap, onEnter,     onLeave,
                                             onKey,    onModifiers, onRepeatInfo};

void onCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto& t = *static_cast<Target*>(data);
    // Capabilities can be announced more than once; the null check keeps a single keyboard object,
    // so a press is not written twice.
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && t.keyboard == nullptr) {
        t.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(t.keyboard, &kKeyboardListener, &t);
    }
}

void onSeatName(void* /*data*/, wl_seat* /*seat*/, const char* /*name*/) {}

const wl_seat_listener kSeatListener{onCapabilities, onSeatName};

// --- window ---

void onPing(void* /*data*/, xdg_wm_base* base, std::uint32_t serial) {
    // A compositor may treat a client that does not answer as hung.
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBaseListener{onPing};

void onSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto& t = *static_cast<Target*>(data);
    // The configure must be acknowledged before the commit that answers it.
    xdg_surface_ack_configure(surface, serial);
    // Made on the first configure and used again for later ones; the size is fixed, whatever the
    // compositor suggests.
    if (t.buffer == nullptr) {
        t.buffer = makeBuffer(t.shm, 200, 100);
    }
    // xdg-shell allows no buffer before the first configure, so this is where the window gets
    // mapped.
    wl_surface_attach(t.surface, t.buffer, 0, 0);
    wl_surface_commit(t.surface);
}
const xdg_surface_listener kSurfaceListener{onSurfaceConfigure};

void onToplevelConfigure(void* /*data*/, xdg_toplevel* /*toplevel*/, std::int32_t /*w*/,
                         std::int32_t /*h*/, wl_array* /*states*/) {}
void onToplevelClose(void* data, xdg_toplevel* /*toplevel*/) {
    // Only sets the flag; main's loop ends when the current dispatch returns.
    static_cast<Target*>(data)->closed = true;
}
// Bound at version 1: the later events (bounds, capabilities) never come.
const xdg_toplevel_listener kToplevelListener{onToplevelConfigure, onToplevelClose, nullptr,
                                              nullptr};

void onGlobal(void* data, wl_registry* registry, std::uint32_t id, const char* interface,
              std::uint32_t /*version*/) {
    auto& t = *static_cast<Target*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        t.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, id, &wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        t.shm = static_cast<wl_shm*>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        t.wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, id, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(t.wmBase, &kWmBaseListener, &t);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && t.seat == nullptr) {
        // Version 5 includes repeat_info, the last event in the keyboard listener.
        t.seat = static_cast<wl_seat*>(wl_registry_bind(registry, id, &wl_seat_interface, 5));
        wl_seat_add_listener(t.seat, &kSeatListener, &t);
    }
}
void onGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*id*/) {}
const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

} // namespace

int main() {
    Target t;
    t.display = wl_display_connect(nullptr);
    if (t.display == nullptr) {
        std::fputs("orvane-wayland-target: cannot connect to the compositor\n", stderr);
        return 1;
    }
    // Created before any event is handled, because onKeymap compiles with it.
    t.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    wl_registry* registry = wl_display_get_registry(t.display);
    wl_registry_add_listener(registry, &kRegistryListener, &t);
    // Returns once the compositor has announced its globals, so a pointer still null means the
    // interface is not offered.
    wl_display_roundtrip(t.display);
    if (t.compositor == nullptr || t.shm == nullptr || t.wmBase == nullptr || t.seat == nullptr) {
        std::fputs("orvane-wayland-target: the compositor lacks a needed interface\n", stderr);
        return 1;
    }
    t.surface = wl_compositor_create_surface(t.compositor);
    t.xdgSurface = xdg_wm_base_get_xdg_surface(t.wmBase, t.surface);
    xdg_surface_add_listener(t.xdgSurface, &kSurfaceListener, &t);
    t.toplevel = xdg_surface_get_toplevel(t.xdgSurface);
    xdg_toplevel_add_listener(t.toplevel, &kToplevelListener, &t);
    xdg_toplevel_set_title(t.toplevel, "orvane-wayland-target");
    // This commit carries no buffer; it asks for the first configure, and onSurfaceConfigure then
    // attaches one.
    wl_surface_commit(t.surface);
    // Blocks for events and runs the callbacks. A lost connection gives -1 and ends the loop like
    // a close does.
    while (!t.closed && wl_display_dispatch(t.display) >= 0) {
    }
    return 0;
}

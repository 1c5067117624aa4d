// The virtual keyboard: connection, keymap upload and the key events of a plan. A call runs
// on the caller's thread and blocks only while the compositor's socket is full, at most
// kStallLimit at a time.
#include "keys/WaylandBackend.h"

#include "keys/KeysError.h"
#include "keys/wayland/WaylandKeyPlanner.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// Requests between two flushes: well below what the client library buffers (4 KiB).
constexpr int kFlushEvery = 64;
// Key presses between two round trips, so a long string never runs far ahead of the
// compositor.
constexpr int kSyncEvery = 256;
// The compositor passes key events on to the focused program as fast as they come, and ends
// the connection of a program whose socket stays full. A scan's keys go at once; past
// kUnpacedPresses the keys go at most kSyncEvery per kPaceMs (2,000 a second), a rate
// programs keep up with.
constexpr std::size_t kUnpacedPresses = 1024;
constexpr int kPaceMs = 128;
// How long a full socket may stay full before the compositor counts as stuck.
constexpr int kStallLimitMs = 5000;

std::uint32_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000U +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000U);
}

// Checks a keymap with xkbcommon before the compositor sees it: a keymap it cannot read
// would end our connection.
void checkKeymap(xkb_context* context, const std::string& text) {
    xkb_keymap* keymap = xkb_keymap_new_from_string(
        context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        throw KeysError("The keyboard map for this string could not be made: nothing was typed.");
    }
    xkb_keymap_unref(keymap);
}

} // namespace

struct WaylandBackend::Impl {
    std::string displayName;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    xkb_context* xkb = nullptr;
    std::string uploadedKeymap;
    bool broken = false; // the connection failed: connect anew before the next string
    int uploads = 0;
    int sinceFlush = 0;

    static void global(void* data, wl_registry* reg, std::uint32_t id, const char* interface,
                       std::uint32_t /*version*/) {
        auto* self = static_cast<Impl*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat == nullptr) {
            self->seat = static_cast<wl_seat*>(wl_registry_bind(reg, id, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 &&
                   self->manager == nullptr) {
            self->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(reg, id, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    }
    static void globalRemove(void* /*data*/, wl_registry* /*reg*/, std::uint32_t /*id*/) {}

    std::string where() const { return "\"" + displayName + "\""; }

    void disconnect() {
        if (keyboard != nullptr) {
            zwp_virtual_keyboard_v1_destroy(keyboard);
            keyboard = nullptr;
        }
        if (manager != nullptr) {
            zwp_virtual_keyboard_manager_v1_destroy(manager);
            manager = nullptr;
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
            seat = nullptr;
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
            registry = nullptr;
        }
        if (display != nullptr) {
            wl_display_flush(display);
            wl_display_disconnect(display);
            display = nullptr;
        }
        uploadedKeymap.clear();
        sinceFlush = 0;
        broken = false;
    }

    // The compositor's reason when the connection has failed; empty while it is fine.
    std::string failure() const {
        const int error = wl_display_get_error(display);
        if (error == 0) {
            return {};
        }
        if (error == EPROTO) {
            const wl_interface* iface = nullptr;
            std::uint32_t id = 0;
            const std::uint32_t code = wl_display_get_protocol_error(display, &iface, &id);
            if (iface == &zwp_virtual_keyboard_manager_v1_interface &&
                code == ZWP_VIRTUAL_KEYBOARD_MANAGER_V1_ERROR_UNAUTHORIZED) {
                return "the compositor does not allow this program a virtual keyboard";
            }
            return std::string("the compositor reported a protocol error (") +
                   (iface != nullptr ? iface->name : "?") + " " + std::to_string(code) + ")";
        }
        if (error == EPIPE || error == ECONNRESET) {
            return "the compositor closed the connection";
        }
        return std::string("the connection to the compositor failed: ") + std::strerror(error);
    }

    void connect() {
        display = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
        if (display == nullptr) {
            throw KeysError("Cannot connect to the Wayland compositor " + where() +
                            ": keystrokes cannot be typed.");
        }
        static const wl_registry_listener listener{&Impl::global, &Impl::globalRemove};
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &listener, this);
        if (std::string why; !tryRoundtrip(&why)) {
            disconnect();
            throw KeysError("The Wayland compositor " + where() + " did not answer (" + why +
                            "): keystrokes cannot be typed.");
        }
        if (manager == nullptr || seat == nullptr) {
            const bool noManager = manager == nullptr;
            disconnect();
            throw KeysError(noManager ? "The Wayland compositor " + where() +
                                            " offers no virtual keyboard "
                                            "(zwp_virtual_keyboard_manager_v1)."
                                      : "The Wayland compositor " + where() + " has no seat.");
        }
        keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
        if (std::string why; !tryRoundtrip(&why)) {
            disconnect();
            throw KeysError("The Wayland compositor " + where() +
                            " refused a virtual keyboard: " + why + ".");
        }
    }

    // Hands everything queued to the compositor, waiting while its socket is full.
    void flush() {
        sinceFlush = 0;
        while (wl_display_flush(display) < 0) {
            if (errno != EAGAIN) {
                // The library does not count a closed socket (EPIPE) as an error of the
                // connection: we do.
                const int error = errno;
                std::string why = failure();
                if (why.empty()) {
                    why = error == EPIPE ? "the compositor closed the connection"
                                         : std::string("the connection to the compositor "
                                                       "failed: ") +
                                               std::strerror(error);
                }
                throw std::runtime_error(why);
            }
            pollfd fd{wl_display_get_fd(display), POLLOUT, 0};
            const int ready = poll(&fd, 1, kStallLimitMs);
            if (ready == 0) {
                throw std::runtime_error("the compositor stopped taking key events for " +
                                         std::to_string(kStallLimitMs / 1000) + " seconds");
            }
            if (ready < 0 && errno != EINTR) {
                throw std::runtime_error(std::string("waiting for the compositor failed: ") +
                                         std::strerror(errno));
            }
        }
    }

    void queued() {
        if (++sinceFlush >= kFlushEvery) {
            flush();
        }
    }

    // Waits until the compositor has handled everything sent so far, at most timeoutMs: a
    // compositor that hangs must not hang the caller. Throws std::runtime_error.
    void roundtrip(int timeoutMs = kStallLimitMs) {
        bool done = false;
        static const wl_callback_listener listener{
            [](void* data, wl_callback* /*callback*/, std::uint32_t /*serial*/) {
                *static_cast<bool*>(data) = true;
            }};
        wl_callback* callback = wl_display_sync(display);
        wl_callback_add_listener(callback, &listener, &done);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        try {
            flush();
            while (!done) {
                if (wl_display_prepare_read(display) != 0) {
                    if (wl_display_dispatch_pending(display) < 0) {
                        throw std::runtime_error(failure());
                    }
                    continue;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                pollfd fd{wl_display_get_fd(display), POLLIN, 0};
                const int ready = left > 0 ? poll(&fd, 1, static_cast<int>(left)) : 0;
                if (ready <= 0) {
                    wl_display_cancel_read(display);
                    if (ready < 0 && errno == EINTR) {
                        continue;
                    }
                    throw std::runtime_error("the compositor did not answer for " +
                                             std::to_string(timeoutMs / 1000) + " seconds");
                }
                if (wl_display_read_events(display) < 0 ||
                    wl_display_dispatch_pending(display) < 0) {
                    throw std::runtime_error(failure());
                }
            }
        } catch (...) {
            wl_callback_destroy(callback);
            throw;
        }
        wl_callback_destroy(callback);
    }

    // A round trip at connection time: false (the reason in *why) when it fails.
    bool tryRoundtrip(std::string* why) {
        try {
            roundtrip();
            return true;
        } catch (const std::runtime_error& e) {
            *why = e.what();
            return false;
        }
    }

    void upload(const std::string& text) {
        if (text == uploadedKeymap) {
            return;
        }
        const int fd = memfd_create("orvane-keymap", MFD_CLOEXEC);
        if (fd < 0) {
            throw std::runtime_error(std::string("no memory for the keyboard map: ") +
                                     std::strerror(errno));
        }
        const std::size_t size = text.size() + 1; // with the terminating NUL
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = ::write(fd, text.c_str() + written, size - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ::close(fd);
                throw std::runtime_error("the keyboard map could not be written");
            }
            written += static_cast<std::size_t>(n);
        }
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<std::uint32_t>(size));
        ::close(fd); // the request holds its own copy
        // The compositor reads the keymap before the first key that needs it.
        roundtrip();
        uploadedKeymap = text;
        ++uploads;
    }
};

WaylandBackend::WaylandBackend(const std::string& displayName) : m_impl(std::make_unique<Impl>()) {
    const char* env = std::getenv("WAYLAND_DISPLAY");
    m_impl->displayName =
        !displayName.empty() ? displayName : (env != nullptr && *env != '\0' ? env : "wayland-0");
    m_impl->xkb = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                                 XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (m_impl->xkb == nullptr) {
        throw KeysError("The keyboard library (xkbcommon) could not start.");
    }
    try {
        m_impl->connect();
    } catch (...) {
        xkb_context_unref(m_impl->xkb);
        throw;
    }
}

WaylandBackend::~WaylandBackend() {
    if (m_impl->display != nullptr && !m_impl->broken &&
        wl_display_get_error(m_impl->display) == 0) {
        // Let the compositor take what was sent before the keyboard goes (not for long).
        try {
            m_impl->roundtrip(1000);
        } catch (const std::runtime_error&) {
            // Going anyway.
        }
    }
    m_impl->disconnect();
    xkb_context_unref(m_impl->xkb);
}

std::string WaylandBackend::name() const {
    return "Wayland virtual keyboard on " + m_impl->displayName;
}

int WaylandBackend::keymapUploads() const {
    return m_impl->uploads;
}

void WaylandBackend::type(const KeyActions& actions) {
    if (actions.empty()) {
        return;
    }
    Impl& d = *m_impl;
    // Everything that can fail beforehand fails before the first event.
    const WaylandPlan plan = WaylandKeyPlanner::plan(actions);
    for (const std::string& keymap : plan.keymaps) {
        checkKeymap(d.xkb, keymap);
    }
    if (d.display == nullptr || d.broken || wl_display_get_error(d.display) != 0) {
        d.disconnect(); // the compositor went away since the last call: try it anew
        d.connect();
    }

    std::size_t presses = 0;
    std::size_t total = 0;
    for (const WaylandStep& s : plan.steps) {
        total += s.kind == WaylandStep::Kind::Press ? 1 : 0;
    }
    try {
        int sinceSync = 0;
        auto chunkStart = std::chrono::steady_clock::now();
        for (const WaylandStep& s : plan.steps) {
            switch (s.kind) {
            case WaylandStep::Kind::Keymap:
                d.upload(plan.keymaps[s.value]);
                break;
            case WaylandStep::Kind::Press:
            case WaylandStep::Kind::Release:
                zwp_virtual_keyboard_v1_key(d.keyboard, nowMs(), s.value,
                                            s.kind == WaylandStep::Kind::Press
                                                ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                : WL_KEYBOARD_KEY_STATE_RELEASED);
                d.queued();
                if (s.kind == WaylandStep::Kind::Press) {
                    ++presses;
                    if (++sinceSync >= kSyncEvery) {
                        sinceSync = 0;
                        d.roundtrip();
                        if (presses >= kUnpacedPresses) {
                            std::this_thread::sleep_until(chunkStart +
                                                          std::chrono::milliseconds(kPaceMs));
                        }
                        chunkStart = std::chrono::steady_clock::now();
                    }
                }
                if (m_delayMs > 0) {
                    d.flush();
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
                }
                break;
            case WaylandStep::Kind::Modifiers:
                zwp_virtual_keyboard_v1_modifiers(d.keyboard, s.value, 0, 0, 0);
                d.queued();
                break;
            }
        }
        d.roundtrip();
    } catch (const std::runtime_error& e) {
        d.broken = true;
        std::string why = e.what();
        if (why.empty()) {
            why = "the connection to the compositor failed";
        }
        throw KeysError("Typing stopped: " + why + " after " + std::to_string(presses) + " of " +
                        std::to_string(total) + " key presses.");
    }
}

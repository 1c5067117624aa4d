// Parse-then-type conveniences shared by every backend, and the choice of backend.
#include "keys/KeyBackend.h"

#include "keys/KeysError.h"
#include "keys/KeystrokeParser.h"

#ifdef _WIN32
#include "keys/WindowsBackend.h"
#else
#include "keys/WaylandBackend.h"
#include "keys/X11Backend.h"
#include <cstdlib>
#include <cstring>
#endif

// Parses a complete keystroke string before handing its actions to the virtual type(), and chooses
// which backend to construct. createPlatformBackend() is createBackend() with the Automatic kind.
// In a Wayland session that kind tries the virtual keyboard, then the portal factory if one is
// set, then XTest, and carries the failure texts along into the reason or the final error. A
// factory counts only if setPortalBackendFactory() has run before createBackend().
void KeyBackend::typeKeys(std::u32string_view keys) {
    type(KeystrokeParser::parse(keys));
}

void KeyBackend::typeUtf8(std::string_view keys) {
    type(KeystrokeParser::parseUtf8(keys));
}

std::unique_ptr<KeyBackend> createPlatformBackend() {
    return createBackend(BackendKind::Automatic);
}

namespace {
// Null means that no portal is registered. It is initialised with a constant, so a factory
// registered from another file's static initialiser is not overwritten afterwards.
BackendFactory g_portalFactory = nullptr;
} // namespace

void setPortalBackendFactory(BackendFactory factory) {
    // A later call replaces the earlier factory, and null takes the portal out of the choice
    // again.
    g_portalFactory = factory;
}

#ifndef _WIN32
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one look the same to callers. The null test is needed because
    // a std::string must not be built from a null pointer.
    return value != nullptr ? value : "";
}

// `waylandFailure` says why the earlier choices failed and is used only in the error for a Wayland
// session without DISPLAY. It is empty when X11 was asked for by name or the session is not
// Wayland.
std::unique_ptr<KeyBackend> createX11Backend(const std::string& waylandFailure) {
    if (environment("DISPLAY").empty()) {
        if (X11Backend::isWaylandSession()) {
            std::string message = "This is a Wayland session without an X server (XWayland): "
                                  "keystrokes cannot be typed.";
            if (!waylandFailure.empty()) {
                message += " " + waylandFailure;
            }
            throw KeysError(message + " They reach windows of X programs when XWayland runs, "
                                      "or any window in an X11 session.");
        }
        throw KeysError("No X display is set (DISPLAY is empty): keystrokes cannot be typed.");
    }
    return std::make_unique<X11Backend>();
}

} // namespace
#endif

std::unique_ptr<KeyBackend> createBackend(BackendKind kind, std::string* why) {
    std::string reason;
    std::unique_ptr<KeyBackend> backend;
#ifdef _WIN32
    if (kind != BackendKind::Automatic) {
        throw KeysError("Only the Windows keystroke backend exists on Windows.");
    }
    backend = std::make_unique<WindowsBackend>();
    reason = "Windows types through SendInput.";
#else
    switch (kind) {
    case BackendKind::X11:
        backend = createX11Backend({});
        reason = "XTest was asked for.";
        break;
    case BackendKind::Wayland:
        backend = std::make_unique<WaylandBackend>();
        reason = "The Wayland virtual keyboard was asked for.";
        break;
    case BackendKind::Portal:
        if (g_portalFactory == nullptr) {
            throw KeysError("The desktop portal keystroke backend is not part of this program.");
        }
        backend = g_portalFactory();
        reason = "The desktop portal was asked for.";
        break;
    // This stays the last case: its local strings have initialisers, and C++ does not let a jump
    // to a later label pass over them unless they get a block of their own.
    case BackendKind::Automatic:
        if (!X11Backend::isWaylandSession()) {
            backend = createX11Backend({});
            reason = "This is an X11 session (DISPLAY=" + environment("DISPLAY") + ").";
            break;
        }
        std::string waylandFailure;
        try {
            backend = std::make_unique<WaylandBackend>();
            reason = "This is a Wayland session whose compositor offers a virtual keyboard.";
            // Leaves the switch, not just the try block, so the portal and XTest are not tried
            // once this backend exists.
            break;
        } catch (const KeysError& e) {
            // Only a KeysError leads on to the next choice; an exception of another type leaves
            // createBackend().
            waylandFailure = e.what();
        }
        // This text stands when no factory is set; a factory that throws replaces it with its own
        // message.
        std::string portalFailure = "The desktop portal backend is not part of this program.";
        if (g_portalFactory != nullptr) {
            try {
                backend = g_portalFactory();
                reason = "This is a Wayland session. " + waylandFailure +
                         " Typing goes through the desktop portal.";
                break;
            } catch (const KeysError& e) {
                portalFailure = e.what();
            }
        }
        // Without either only X programs under XWayland can be reached.
        backend = createX11Backend(waylandFailure + " " + portalFailure);
        reason = "This is a Wayland session. " + waylandFailure + " " + portalFailure +
                 " XTest reaches the X programs under XWayland only, not native Wayland windows.";
        break;
    }
#endif
    // Reached only once a backend has been chosen. When a choice throws, the caller's string keeps
    // its old content.
    if (why != nullptr) {
        *why = reason;
    }
    return backend;
}

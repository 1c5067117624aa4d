// Parse-then-type conveniences shared by every backend, and the choice of backend.
#include "keys/KeyBackend.h"

#include "keys/KeysError.h"
#include "keys/KeystrokeParser.h"

#ifdef _WIN32
#include "keys/WindowsBackend.h"
#else
#include "keys/X11Backend.h"
#include <cstdlib>
#include <cstring>
#endif

void KeyBackend::typeKeys(std::u32string_view keys) {
    type(KeystrokeParser::parse(keys));
}

void KeyBackend::typeUtf8(std::string_view keys) {
    type(KeystrokeParser::parseUtf8(keys));
}

std::unique_ptr<KeyBackend> createPlatformBackend() {
#ifdef _WIN32
    return std::make_unique<WindowsBackend>();
#else
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        if (X11Backend::isWaylandSession()) {
            throw KeysError("This is a Wayland session without an X server (XWayland): "
                            "keystrokes cannot be typed. They reach windows of X programs "
                            "when XWayland runs, or any window in an X11 session.");
        }
        throw KeysError("No X display is set (DISPLAY is empty): keystrokes cannot be typed.");
    }
    return std::make_unique<X11Backend>();
#endif
}

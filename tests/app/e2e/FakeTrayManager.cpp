// The fake notification area: the _NET_SYSTEM_TRAY_S0 selection owned by a small window.
#include "FakeTrayManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Makes a tiny, never mapped window the owner of the screen's tray selection and announces it to
// waiting clients. The selection lasts only while that window and its connection do, so the object
// must outlive the programs that look for a tray. The destructor destroys the window before it
// closes the connection the window belongs to.
FakeTrayManager::~FakeTrayManager() {
    if (m_display) {
        auto* dpy = static_cast<Display*>(m_display);
        if (m_window) {
            XDestroyWindow(dpy, m_window);
        }
        XCloseDisplay(dpy);
    }
}

bool FakeTrayManager::start(const std::string& display, std::string* error) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) {
        *error = "cannot open display " + display;
        return false;
    }
    // Stored before the later failure return, so the destructor cleans up after that too.
    m_display = dpy;
    const int screen = DefaultScreen(dpy);
    m_window = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 1, 1, 0, 0, 0);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    const Atom selection = XInternAtom(dpy, name.c_str(), False);
    XSetSelectionOwner(dpy, selection, m_window, CurrentTime);
    // Tell clients waiting for a tray that one has come (as trays do).
    XClientMessageEvent ev{};
    ev.type = ClientMessage;
    ev.window = RootWindow(dpy, screen);
    ev.message_type = XInternAtom(dpy, "MANAGER", False);
    ev.format = 32;
    ev.data.l[0] = CurrentTime;
    ev.data.l[1] = static_cast<long>(selection);
    ev.data.l[2] = static_cast<long>(m_window);
    XSendEvent(dpy, RootWindow(dpy, screen), False, StructureNotifyMask,
               reinterpret_cast<XEvent*>(&ev));
    XSync(dpy, False);
    // XSetSelectionOwner does not tell whether it took effect, so the server is asked who owns the
    // selection.
    if (XGetSelectionOwner(dpy, selection) != m_window) {
        *error = "cannot own " + name;
        return false;
    }
    return true;
}

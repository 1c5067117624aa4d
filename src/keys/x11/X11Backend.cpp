// XTest execution of the plan made by X11KeyPlanner. Per call: read the keyboard state,
// plan everything (a failure types nothing), neutralise what the user holds or has locked,
// send the events, restore group and locks, and XSync once. A call runs on the caller's
// thread (in the program the user-interface thread) and sleeps at most
// SpareKeyPool::kMaxRebindWait in all, for a spare keycode whose grace is running out.
#include "keys/X11Backend.h"

#include "keys/KeysError.h"
#include "keys/x11/X11KeyPlanner.h"
#include "keys/x11/XkbLayoutReader.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Xlib reports protocol errors through a process-wide handler; while we talk to the server
// ours records the first error instead of ending the process.
int g_errorCode = 0;
int g_errorRequest = 0;

int recordError(Display* /*display*/, XErrorEvent* event) {
    if (g_errorCode == 0) {
        g_errorCode = event->error_code;
        g_errorRequest = event->request_code;
    }
    return 0;
}

class ErrorTrap {
public:
    ErrorTrap() : m_previous(XSetErrorHandler(recordError)) {
        g_errorCode = 0;
        g_errorRequest = 0;
    }
    ~ErrorTrap() { XSetErrorHandler(m_previous); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    void check(Display* display, const char* what) const {
        if (g_errorCode == 0) {
            return;
        }
        char text[128] = {};
        XGetErrorText(display, g_errorCode, text, sizeof text);
        throw KeysError(std::string("The X server refused ") + what + ": " + text + " (request " +
                        std::to_string(g_errorRequest) + ").");
    }

private:
    XErrorHandler m_previous;
};

bool isHeldShiftKey(const XkbKeyInfo& key) {
    const std::uint32_t sym = key.keysym(0, 0);
    // Lock keys are left alone: releasing one can toggle its lock.
    if (sym == XK_Caps_Lock || sym == XK_Num_Lock || sym == XK_Shift_Lock ||
        sym == XK_ISO_Level3_Lock || sym == XK_ISO_Level5_Lock || sym == XK_ISO_Group_Lock) {
        return false;
    }
    return key.modmap != 0 || sym == XK_Mode_switch || sym == XK_ISO_Level3_Shift ||
           sym == XK_ISO_Level5_Shift || sym == XK_ISO_Level3_Latch || sym == XK_ISO_Group_Latch;
}

void sleepMs(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

} // namespace

struct X11Backend::Impl {
    Display* display = nullptr;
    std::string displayName;
    int xkbEventBase = 0;
    XkbLayout layout;
    bool layoutDirty = true;
    int layoutReads = 0;
    SpareKeyPool pool;
    bool wayland = false;

    void drainEvents() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                layoutDirty = true;
            } else if (event.type == xkbEventBase) {
                const auto* xkbEvent = reinterpret_cast<const XkbAnyEvent*>(&event);
                if (xkbEvent->xkb_type == XkbMapNotify ||
                    xkbEvent->xkb_type == XkbNewKeyboardNotify) {
                    layoutDirty = true;
                }
            }
        }
    }

    void reloadLayout() {
        layout = readXkbLayout(display);
        std::vector<std::pair<std::uint8_t, std::uint32_t>> current;
        for (std::uint8_t kc : pool.boundKeycodes()) {
            const XkbKeyInfo& key = layout.keys[kc];
            current.emplace_back(kc, key.numGroups() == 1 ? key.keysym(0, 0) : 0U);
        }
        pool.reconcile(layout.emptyKeycodes(), current);
        layout.buildIndex(pool.boundKeycodes());
        layoutDirty = false;
        ++layoutReads;
    }

    // Before a spare keycode is bound anew: waits out the rest of its grace (see
    // SpareKeyPool for why). The plan was made with limitRebindWait, so that rest ends
    // within kMaxRebindWait of the start of the call; every such wait of a call ends by then.
    // The round trip first lets the keys typed so far reach the clients during the wait.
    void waitOutGrace(const SpareKeyPool::Slot* slot) {
        if (slot == nullptr || slot->lastTyped == SpareKeyPool::Clock::time_point{}) {
            return;
        }
        const auto until = slot->lastTyped + SpareKeyPool::kRebindGrace;
        if (SpareKeyPool::Clock::now() < until) {
            XSync(display, False);
            std::this_thread::sleep_until(until);
        }
    }

    // When the backend goes (the program ends, after its event loop): every binding of ours
    // is removed again, once the last spare keycode typed is past its grace (up to
    // kRebindGrace), so that a program still catching up does not lose that character.
    void restoreBindings() {
        drainEvents();
        if (layoutDirty) {
            reloadLayout();
        }
        SpareKeyPool::Clock::time_point latest{};
        for (const auto& s : pool.slots()) {
            latest = std::max(latest, s.lastTyped);
        }
        bool any = false;
        for (const auto& s : pool.slots()) {
            if (s.keysym == 0) {
                continue;
            }
            const XkbKeyInfo& key = layout.keys[s.keycode];
            if (key.numGroups() != 1 || key.keysym(0, 0) != s.keysym) {
                continue; // changed by someone else since: not ours to restore
            }
            if (!any && latest != SpareKeyPool::Clock::time_point{}) {
                XSync(display, False);
                std::this_thread::sleep_until(latest + SpareKeyPool::kRebindGrace);
            }
            any = true;
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(display, s.keycode, 1, &none, 1);
        }
        XSync(display, False);
    }
};

bool X11Backend::isWaylandSession() {
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    return (waylandDisplay != nullptr && *waylandDisplay != '\0') ||
           (sessionType != nullptr && std::strcmp(sessionType, "wayland") == 0);
}

X11Backend::X11Backend(const std::string& displayName) : m_impl(std::make_unique<Impl>()) {
    const char* env = std::getenv("DISPLAY");
    m_impl->displayName = !displayName.empty() ? displayName : (env != nullptr ? env : "");
    m_impl->wayland = isWaylandSession();
    m_impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (m_impl->display == nullptr) {
        throw KeysError("Cannot connect to the X display \"" + m_impl->displayName +
                        "\": keystrokes cannot be typed.");
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(m_impl->display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(m_impl->display);
        throw KeysError("The X display \"" + m_impl->displayName +
                        "\" does not offer the XTEST extension, which typing keystrokes needs.");
    }
    int opcode = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(m_impl->display, &opcode, &m_impl->xkbEventBase, &errorBase, &major,
                           &minor)) {
        XCloseDisplay(m_impl->display);
        throw KeysError("The X display \"" + m_impl->displayName +
                        "\" does not offer the XKEYBOARD extension, which typing keystrokes "
                        "needs.");
    }
    const unsigned long events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(m_impl->display, XkbUseCoreKbd, events, events);
}

X11Backend::~X11Backend() {
    if (m_impl->display == nullptr) {
        return;
    }
    try {
        ErrorTrap trap;
        m_impl->restoreBindings();
    } catch (...) {
        // The display is closing anyway; a binding that could not be restored stays on an
        // otherwise unused keycode.
    }
    XCloseDisplay(m_impl->display);
}

std::string X11Backend::name() const {
    return "X11 (XTest) on " + m_impl->displayName;
}

std::string X11Backend::notice() const {
    if (m_impl->wayland) {
        return "This is a Wayland session: keystrokes reach only windows of X programs "
               "(XWayland), not native Wayland windows.";
    }
    return {};
}

int X11Backend::layoutReads() const {
    return m_impl->layoutReads;
}

void X11Backend::type(const KeyActions& actions) {
    if (actions.empty()) {
        return;
    }
    Impl& d = *m_impl;
    Display* dpy = d.display;
    ErrorTrap trap;

    d.drainEvents();
    if (d.layoutDirty) {
        d.reloadLayout();
    }

    XkbStateRec state{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success) {
        throw KeysError("The X server did not report the keyboard state: nothing was typed.");
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == None) {
        std::string message = "No window has the keyboard focus: nothing was typed.";
        if (d.wayland) {
            message += " In a Wayland session keystrokes reach only windows of X programs "
                       "(XWayland).";
        }
        throw KeysError(message);
    }
    char keymap[32] = {};
    XQueryKeymap(dpy, keymap);
    trap.check(dpy, "a keyboard query");

    // Plan on a copy of the pool: a plan that fails leaves everything as it was. A plan
    // that would have to wait longer than kMaxRebindWait for a spare keycode fails.
    SpareKeyPool work = d.pool;
    X11KeyPlanner planner(d.layout, work);
    planner.limitRebindWait(SpareKeyPool::Clock::now(), SpareKeyPool::kMaxRebindWait);
    const std::vector<X11Step> steps = planner.plan(actions, state.locked_group);
    d.pool = work;
    // Locked modifiers that would change the output are unlocked while typing; others (Num
    // Lock while typing letters) are left alone, so their indicator does not flicker.
    const unsigned neutralised = state.locked_mods & planner.relevantModifiers();

    try {
        // Keys the user holds (Shift, Ctrl, AltGr ...) would change what comes out: let go
        // of them. They are not pressed again afterwards: a key the user let go of in the
        // meantime would then stick.
        for (int kc = d.layout.minKeycode; kc <= d.layout.maxKeycode; ++kc) {
            const bool down = (keymap[kc / 8] & (1 << (kc % 8))) != 0;
            if (down && isHeldShiftKey(d.layout.keys[static_cast<std::size_t>(kc)])) {
                XTestFakeKeyEvent(dpy, static_cast<unsigned>(kc), False, CurrentTime);
            }
        }
        if (state.latched_mods != 0) {
            XkbLatchModifiers(dpy, XkbUseCoreKbd, state.latched_mods, 0);
        }
        if (state.latched_group != 0) {
            XkbLatchGroup(dpy, XkbUseCoreKbd, 0);
        }
        if (neutralised != 0) {
            XkbLockModifiers(dpy, XkbUseCoreKbd, neutralised, 0);
        }

        unsigned toggledLocks = 0;
        bool groupChanged = false;
        std::vector<std::uint8_t> spareTyped;
        for (const X11Step& step : steps) {
            switch (step.kind) {
            case X11Step::Kind::Press:
            case X11Step::Kind::Release:
                XTestFakeKeyEvent(dpy, step.keycode,
                                  step.kind == X11Step::Kind::Press ? True : False, CurrentTime);
                if (step.kind == X11Step::Kind::Press && d.pool.slot(step.keycode) != nullptr) {
                    // Noted now too: a rebinding later in this same call must wait for it.
                    d.pool.markTyped(step.keycode, SpareKeyPool::Clock::now());
                    spareTyped.push_back(step.keycode);
                }
                if (m_delayMs > 0) {
                    XFlush(dpy);
                    sleepMs(m_delayMs);
                }
                break;
            case X11Step::Kind::LockGroup:
                XkbLockGroup(dpy, XkbUseCoreKbd, step.value);
                groupChanged = true;
                break;
            case X11Step::Kind::Bind: {
                d.waitOutGrace(d.pool.slot(step.keycode));
                KeySym syms[2] = {step.value, step.value};
                XChangeKeyboardMapping(dpy, step.keycode, 2, syms, 1);
                break;
            }
            case X11Step::Kind::CheckLocks: {
                // The lock key just typed set a lock that we hold off until the end.
                XkbStateRec now{};
                const unsigned relevant = planner.relevantModifiers();
                if (XkbGetState(dpy, XkbUseCoreKbd, &now) == Success &&
                    (now.locked_mods & relevant) != 0) {
                    const unsigned set = now.locked_mods & relevant;
                    toggledLocks ^= set;
                    XkbLockModifiers(dpy, XkbUseCoreKbd, set, 0);
                }
                break;
            }
            }
        }
        if (groupChanged) {
            XkbLockGroup(dpy, XkbUseCoreKbd, static_cast<unsigned>(state.locked_group));
        }
        const unsigned affect = neutralised | toggledLocks;
        if (affect != 0) {
            XkbLockModifiers(dpy, XkbUseCoreKbd, affect, neutralised ^ toggledLocks);
        }
        XSync(dpy, False);
        const auto now = SpareKeyPool::Clock::now();
        for (std::uint8_t kc : spareTyped) {
            d.pool.markTyped(kc, now);
        }
        trap.check(dpy, "a key event");
    } catch (...) {
        d.layoutDirty = true; // re-read layout and bindings before the next call
        throw;
    }
}

// A real native Wayland window that receives keystrokes, for end-to-end tests: the program
// orvane-wayland-target (tests/keys/e2e/wayland-target) on a test compositor, which writes
// every key it receives, as a terminal would send it, into a file. Keys without text appear
// as "{KeysymName}", e.g. "{F12}".
#pragma once

#include "RecordingWindow.h"

#include <QProcess>
#include <QString>

class SwayServer;

class WaylandTargetWindow : public RecordingWindow {
public:
    explicit WaylandTargetWindow(const SwayServer& server);
    ~WaylandTargetWindow();
    WaylandTargetWindow(const WaylandTargetWindow&) = delete;
    WaylandTargetWindow& operator=(const WaylandTargetWindow&) = delete;

    // Starts the window and waits until it has the keyboard focus and a keymap. The seat
    // needs a keyboard for that: keep a virtual keyboard open (as a user's own keyboard
    // would be) before starting it.
    bool start(QString* error = nullptr);
    void stop();

    // What the window said on stderr (e.g. that it lost the focus).
    QByteArray messages() const;

private:
    const SwayServer& m_server;
    QProcess m_process;
};

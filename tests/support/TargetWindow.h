// A real window that receives keystrokes, for end-to-end tests: an xterm on a test X server
// whose terminal is in raw mode and copies every byte it receives into a file. What a key
// sends (a character in UTF-8, "\r" for Enter, an escape sequence for F12 ...) is what the
// file holds, in order.
#pragma once

#include "RecordingWindow.h"

#include <QProcess>
#include <QString>

class XvfbServer;

class TargetWindow : public RecordingWindow {
public:
    explicit TargetWindow(const XvfbServer& server);
    ~TargetWindow();
    TargetWindow(const TargetWindow&) = delete;
    TargetWindow& operator=(const TargetWindow&) = delete;

    // Starts the xterm, waits until its terminal is in raw mode and its window is mapped,
    // and gives it the keyboard focus.
    bool start(QString* error = nullptr);
    void stop();

    // Gives the window the keyboard focus again (XSetInputFocus) and waits until it has it.
    bool focus(QString* error = nullptr);
    unsigned long windowId() const { return m_window; }

private:
    const XvfbServer& m_server;
    QProcess m_xterm;
    QString m_title;
    unsigned long m_window = 0;
};

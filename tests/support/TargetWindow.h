// A real window that receives keystrokes, for end-to-end tests: an xterm on a test X server
// whose terminal is in raw mode and copies every byte it receives into a file. What a key
// sends (a character in UTF-8, "\r" for Enter, an escape sequence for F12 ...) is what the
// file holds, in order.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class XvfbServer;

class TargetWindow {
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

    // Everything received so far.
    QByteArray received() const;

    // Waits (up to timeoutMs) until the bytes not yet taken contain `marker`; returns what
    // came before it and takes everything up to and including the marker. On timeout,
    // returns nullopt-like empty result with *timedOut set, and takes nothing.
    QByteArray takeUntil(const QByteArray& marker, bool* timedOut, int timeoutMs = 30000);

    // Waits until at least `count` bytes that were not taken yet arrived; returns and takes
    // them (fewer on timeout).
    QByteArray take(qsizetype count, int timeoutMs = 30000);

    // The bytes not taken yet (no waiting).
    QByteArray pending() const;

private:
    const XvfbServer& m_server;
    QTemporaryDir m_dir;
    QProcess m_xterm;
    QString m_title;
    unsigned long m_window = 0;
    qsizetype m_taken = 0;
};

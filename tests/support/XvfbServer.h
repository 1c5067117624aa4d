// A private X server for one test: Xvfb on a display number it picks itself (-displayfd),
// so tests run in parallel; optionally with a keyboard layout set by setxkbmap. The server
// ends with the object.
#pragma once

#include "ChildServer.h"

class XvfbServer : public ChildServer {
public:
    XvfbServer() : ChildServer(QStringLiteral("Xvfb")) {}
    ~XvfbServer() override;

    bool isRunning() const override {
        return m_process.state() == QProcess::Running && !m_display.isEmpty();
    }

    // e.g. ":7"
    QString display() const { return m_display; }

    // setxkbmap -layout LAYOUT [-variant VARIANT] [-option OPTION] on this display, e.g.
    // "de", "fr", or "us,ru" for two groups.
    bool setLayout(const QString& layout, const QString& variant = {}, QString* error = nullptr,
                   const QString& option = {});

    // The environment for programs that should talk to this server: DISPLAY set, Wayland
    // variables removed, a UTF-8 locale.
    QProcessEnvironment environment() const override;

    // The windows on this display, through xdotool; a window is its id as xdotool prints it.
    // The mapped windows whose name matches the regular expression.
    QStringList windows(const QString& nameRegex) const;
    // The first such window once there is one; empty when none came within the time.
    QString waitForWindow(const QString& nameRegex, int timeoutMs = 20000) const;
    // Whether no such window is left within the time.
    bool waitForNoWindow(const QString& nameRegex, int timeoutMs = 20000) const;
    // How many mapped windows the process has (a menu that opens is one more).
    int visibleWindowsOf(qint64 pid) const;
    QString focusedWindow() const;
    QString windowName(const QString& window) const;
    // Gives the window the keyboard focus.
    void focusWindow(const QString& window) const;
    // Key strokes as xdotool names them ("alt+f", "Return"), to the window that has the
    // focus, or first focusing `window` when it is given.
    void keys(const QStringList& strokes, const QString& window = {}) const;
    // One key stroke sent to `window` itself, whichever window has the focus.
    void keyToWindow(const QString& window, const QString& stroke) const;
    // Text typed to the window that has the focus, with a delay between keys when given.
    void type(const QString& text, int delayMs = -1) const;

    // Names of required programs that are not installed (Xvfb, xterm, setxkbmap).
    static QStringList missingTools();

protected:
    bool launch(QString* why) override;
    void shutdown() override;
    QString logFile() const override { return filePath(QStringLiteral("Xvfb.log")); }

private:
    QString xdotool(const QStringList& args) const;

    QProcess m_process;
    QString m_display;
};

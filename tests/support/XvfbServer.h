// A private X server for one test: Xvfb on a display number it picks itself (-displayfd),
// so tests run in parallel; optionally with a keyboard layout set by setxkbmap. The server
// ends with the object.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server and waits until it accepts clients. On failure returns false and
    // says why in *error.
    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const {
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
    QProcessEnvironment environment() const;

    // Runs a program against this display, waits for it, and returns its exit code (-1 when
    // it could not start or timed out); output goes to *out and *err when given.
    int run(const QString& program, const QStringList& args, QByteArray* out = nullptr,
            QByteArray* err = nullptr, int timeoutMs = 30000) const;

    // Names of required programs that are not installed (Xvfb, xterm, setxkbmap).
    static QStringList missingTools();

private:
    QProcess m_process;
    QString m_display;
};

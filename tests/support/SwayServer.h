// A private headless Wayland compositor for one test: sway with the headless backend, no
// input devices, no XWayland, its socket in a runtime folder of its own. sway refuses to run
// as root, so under root it runs as the unprivileged user "nobody" (setpriv); the socket is
// still reachable by the test, which is root. The compositor ends with the object.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SwayServer {
public:
    SwayServer() = default;
    ~SwayServer();
    SwayServer(const SwayServer&) = delete;
    SwayServer& operator=(const SwayServer&) = delete;

    // Starts sway and waits until its socket accepts clients. On failure returns false and
    // says why in *error (with the end of sway's log).
    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // The compositor's process (to stop and continue it in tests of a hanging compositor).
    qint64 processId() const { return m_process.processId(); }

    // The absolute path of the compositor's socket (a valid WAYLAND_DISPLAY).
    QString socketPath() const { return m_socket; }

    // The environment of a Wayland session on this compositor: WAYLAND_DISPLAY and
    // XDG_SESSION_TYPE=wayland set, DISPLAY removed, a UTF-8 locale.
    QProcessEnvironment environment() const;

    // Runs a program in that session, waits for it and returns its exit code (-1 when it
    // could not start or timed out); output goes to *out and *err when given.
    int run(const QString& program, const QStringList& args, QByteArray* out = nullptr,
            QByteArray* err = nullptr, int timeoutMs = 30000) const;

    // Names of required programs that are not installed.
    static QStringList missingTools();

    // Why sway cannot run here at all (empty when it can): a missing program, or no
    // unprivileged user to run it as.
    static QString unavailableReason();

private:
    QString log() const;

    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_socket;
};

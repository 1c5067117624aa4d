// A private headless Wayland compositor for one test: sway with the headless backend, no
// input devices, no XWayland, its socket in a runtime folder of its own. sway refuses to run
// as root, so under root it runs as the unprivileged user "nobody" (setpriv); the socket is
// still reachable by the test, which is root. The compositor ends with the object.
#pragma once

#include "ChildServer.h"

class SwayServer : public ChildServer {
public:
    SwayServer() : ChildServer(QStringLiteral("sway")) {}
    ~SwayServer() override;

    bool isRunning() const override { return m_process.state() == QProcess::Running; }

    // The compositor's process (to stop and continue it in tests of a hanging compositor).
    qint64 processId() const { return m_process.processId(); }

    // The absolute path of the compositor's socket (a valid WAYLAND_DISPLAY).
    QString socketPath() const { return m_socket; }

    // The environment of a Wayland session on this compositor: WAYLAND_DISPLAY and
    // XDG_SESSION_TYPE=wayland set, DISPLAY removed, a UTF-8 locale.
    QProcessEnvironment environment() const override;

    // Names of required programs that are not installed.
    static QStringList missingTools();

    // Why sway cannot run here at all (empty when it can): a missing program, or no
    // unprivileged user to run it as.
    static QString unavailableReason();

protected:
    bool launch(QString* why) override;
    void shutdown() override;
    QString logFile() const override { return filePath(QStringLiteral("sway.log")); }

private:
    QProcess m_process;
    QString m_socket;
};

/*
 * Runs the key-recording program as a child process in the compositor's environment and splits its
 * output into two files: standard output is the key record, standard error the messages. start()
 * polls the messages for the ready line and calls restartRecord() only after it. Its failure path
 * and the destructor both end the process through stop().
 */
#include "WaylandTargetWindow.h"

#include "SwayServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

WaylandTargetWindow::WaylandTargetWindow(const SwayServer& server) : m_server(server) {}

WaylandTargetWindow::~WaylandTargetWindow() {
    stop();
}

bool WaylandTargetWindow::start(QString* error) {
    // Reads messages() before stop(), so the error text ends with what the program itself
    // reported.
    auto fail = [&](const QString& why) {
        if (error != nullptr) {
            *error = why + QStringLiteral(": ") + QString::fromUtf8(messages());
        }
        stop();
        return false;
    };
    m_process.setProcessEnvironment(m_server.environment());
    m_process.setStandardOutputFile(recordFile());
    m_process.setStandardErrorFile(m_dir.path() + QStringLiteral("/messages"));
    m_process.start(QStringLiteral(ORVANE_BIN_DIR "/orvane-wayland-target"), {});
    if (!m_process.waitForStarted(10000)) {
        return fail(QStringLiteral("orvane-wayland-target could not be started"));
    }
    QElapsedTimer clock;
    clock.start();
    // The newline is part of the match, so a half-written line does not count as ready.
    while (!messages().contains("ready\n")) {
        if (m_process.state() != QProcess::Running) {
            return fail(QStringLiteral("orvane-wayland-target ended"));
        }
        if (clock.elapsed() > 20000) {
            return fail(QStringLiteral("orvane-wayland-target never got the keyboard focus"));
        }
        QThread::msleep(10);
    }
    restartRecord();
    return true;
}

void WaylandTargetWindow::stop() {
    if (m_process.state() != QProcess::NotRunning) {
        // Both waits are bounded: a program that ignores terminate() is killed after 5 s.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QByteArray WaylandTargetWindow::messages() const {
    return readFile(m_dir.path() + QStringLiteral("/messages"));
}

// Xvfb is told to write its display number to a pipe we hand it (-displayfd): no guessing
// of free display numbers, no lock-file races between parallel tests.
#include "XvfbServer.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

XvfbServer::~XvfbServer() {
    stop();
}

QStringList XvfbServer::missingTools() {
    QStringList missing;
    for (const char* tool : {"Xvfb", "xterm", "setxkbmap"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            missing << QString::fromLatin1(tool);
        }
    }
    return missing;
}

bool XvfbServer::start(QString* error) {
    auto fail = [&](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        stop();
        return false;
    };
    if (isRunning()) {
        return true;
    }
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return fail(QStringLiteral("pipe2 failed: %1").arg(errno));
    }
    const int readEnd = fds[0];
    const int writeEnd = fds[1];
    // Only the write end goes to Xvfb.
    m_process.setChildProcessModifier([writeEnd]() { fcntl(writeEnd, F_SETFD, 0); });
    // Xvfb reports each display number it finds taken; that is noise, not a failure.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QString::number(writeEnd),
                     QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                     QStringLiteral("-noreset")});
    const bool started = m_process.waitForStarted(10000);
    close(writeEnd);
    if (!started) {
        close(readEnd);
        return fail(QStringLiteral("Xvfb could not be started: ") + m_process.errorString());
    }
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n') && clock.elapsed() < 20000) {
        pollfd p{readEnd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[16];
            const ssize_t n = read(readEnd, buf, sizeof buf);
            if (n <= 0) {
                break; // Xvfb closed the pipe without a number: it failed
            }
            number.append(buf, n);
        }
    }
    close(readEnd);
    bool ok = false;
    const int displayNumber = number.trimmed().toInt(&ok);
    if (!ok) {
        return fail(QStringLiteral("Xvfb did not report a display number"));
    }
    m_display = QStringLiteral(":%1").arg(displayNumber);
    return true;
}

void XvfbServer::stop() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    m_display.clear();
}

QProcessEnvironment XvfbServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XDG_SESSION_TYPE"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

int XvfbServer::run(const QString& program, const QStringList& args, QByteArray* out,
                    QByteArray* err, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        if (err != nullptr) {
            *err = p.errorString().toUtf8();
        }
        return -1;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        if (err != nullptr) {
            *err = "timed out";
        }
        return -1;
    }
    if (out != nullptr) {
        *out = p.readAllStandardOutput();
    }
    if (err != nullptr) {
        *err = p.readAllStandardError();
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool XvfbServer::setLayout(const QString& layout, const QString& variant, QString* error,
                           const QString& option) {
    QStringList args{QStringLiteral("-display"), m_display, QStringLiteral("-layout"), layout};
    if (!variant.isEmpty()) {
        args << QStringLiteral("-variant") << variant;
    }
    if (!option.isEmpty()) {
        args << QStringLiteral("-option") << option;
    }
    QByteArray err;
    const int rc = run(QStringLiteral("setxkbmap"), args, nullptr, &err);
    if (rc != 0) {
        if (error != nullptr) {
            *error = QStringLiteral("setxkbmap %1 failed (%2): %3")
                         .arg(layout)
                         .arg(rc)
                         .arg(QString::fromLocal8Bit(err));
        }
        return false;
    }
    return true;
}

// Waiting for a scanner's device to come back, and opening the port on it again.
#include "scan/PortReconnect.h"

#include "core/ErrorReport.h"
#include "scan/ScanFramer.h"
#include "scan/ScanNotice.h"
#include "scan/SerialPort.h"

#include <QFileInfo>
#include <QtGlobal>

PortReconnect::PortReconnect(SerialPort& port, ScanFramer& framer, QObject* parent)
    : QObject(parent), m_port(port), m_framer(framer) {
    m_retryTimer.setInterval(kRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &PortReconnect::tryReopen);
    connect(&m_deviceWatch, &QFileSystemWatcher::directoryChanged, this, &PortReconnect::tryReopen);
    connect(&m_port, &SerialPort::portLost, this, &PortReconnect::onPortLost);
}

void PortReconnect::watch() {
    m_device = m_port.deviceName();
    m_watching = true;
}

void PortReconnect::stop() noexcept {
    m_watching = false;
    endWait();
}

QString PortReconnect::portLabel() const {
    return QStringLiteral("Com Port#%1 (%2)").arg(m_port.CommPort()).arg(m_device);
}

void PortReconnect::setTiming(int retryMs, int reportFailureAfterMs) {
    m_retryTimer.setInterval(qMax(1, retryMs));
    m_reportReopenFailureMs = qMax(0, reportFailureAfterMs);
}

void PortReconnect::onPortLost(const QString& message) {
    if (!m_watching || m_disconnected) {
        return;
    }
    qWarning("%s", qUtf8Printable(message));
    // What had arrived of a scan cannot be completed by a scanner that has gone: dropped,
    // but named, so that the user knows to scan it again.
    const QString unfinished = m_framer.buffer();
    m_framer.reset();
    m_disconnected = true;
    m_reopenFailure.clear();
    m_reopenReported.clear();
    watchDeviceFolder();
    m_retryTimer.start();
    QString notice = QStringLiteral("%1 was disconnected. Scanning stays on and goes on by "
                                    "itself when the scanner is back.")
                         .arg(portLabel());
    if (!unfinished.isEmpty()) {
        notice += QStringLiteral("\r\nThe unfinished scan %1 was dropped; scan it again.")
                      .arg(printableScan(unfinished));
    }
    Q_EMIT disconnected(notice);
}

void PortReconnect::endWait() noexcept {
    ignoringFailures([this] {
        m_retryTimer.stop();
        const QStringList watched = m_deviceWatch.directories();
        if (!watched.isEmpty()) {
            m_deviceWatch.removePaths(watched);
        }
        m_disconnected = false;
        m_reopenFailure.clear();
        m_reopenReported.clear();
    });
}

void PortReconnect::watchDeviceFolder() {
    // The folder of the path as it was opened: a link such as /dev/serial/by-id/... is
    // made again in its own folder. That folder may itself be gone while no device is
    // plugged in; the retry timer then looks for it.
#ifdef Q_OS_UNIX
    const QString folder = QFileInfo(m_device).absolutePath();
    if (m_deviceWatch.directories().contains(folder) || !QFileInfo(folder).isDir()) {
        return;
    }
    m_deviceWatch.addPath(folder);
#endif
    // Elsewhere COM<n> names no folder; the retry timer alone looks for the port.
}

void PortReconnect::tryReopen() {
    if (!m_disconnected || !m_watching) {
        return;
    }
    watchDeviceFolder();
#ifdef Q_OS_UNIX
    if (!QFileInfo::exists(m_device)) {
        m_reopenFailure.clear();
        return;
    }
#endif
    // (Elsewhere a port is no file to look for: opening it is the only test.)
    try {
        m_port.openOn(m_device);
    } catch (...) {
        noteReopenFailure(currentErrorAsAppError());
        return;
    }
    endWait();
    m_framer.reset();
    const QString notice =
        QStringLiteral("%1 is connected again; scanning goes on.").arg(portLabel());
    qWarning("%s", qUtf8Printable(notice));
    Q_EMIT reconnected(notice);
}

void PortReconnect::noteReopenFailure(const AppError& e) {
    if (e.number == ErrNo::kInvalidPort) {
        m_reopenFailure.clear(); // gone again before it could be opened
        return;
    }
    const QString reason = errorMessageText(e);
    if (reason != m_reopenFailure) {
        m_reopenFailure = reason;
        m_failingSince.start();
    }
    if (m_reopenReported.contains(reason) || m_failingSince.elapsed() < m_reportReopenFailureMs) {
        return;
    }
    m_reopenReported.append(reason);
    const QString notice = QStringLiteral("%1 is back but cannot be opened; the program keeps "
                                          "trying.\r\n%2")
                               .arg(portLabel(), reason);
    qWarning("%s", qUtf8Printable(notice));
    Q_EMIT reopenFailed(notice);
}

// A scanner that goes away while scanning (unplugged, the machine asleep) does not switch
// scanning off: the port waits, disconnected, for the device to come back at the path it
// was opened on (its folder watched, and a slow retry timer for what a watch misses), and
// is opened again with the same settings. The half-received scan is dropped (and named in
// the notice). Ending the watch (scanning stops) ends the wait.
#pragma once

#include "core/AppError.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class ScanFramer;
class SerialPort;

class PortReconnect : public QObject {
    Q_OBJECT
public:
    // While disconnected: how often the device is looked for besides the watch of its
    // folder, and how long it may be there but fail to open before that is reported (a
    // device that has just appeared may not be usable for a moment).
    static constexpr int kRetryMs = 1000;
    static constexpr int kReportReopenFailureMs = 2000;

    // `port` and the `framer` reading it must outlive this.
    PortReconnect(SerialPort& port, ScanFramer& framer, QObject* parent = nullptr);

    // The port was opened on its device: a loss of it from now on is waited out.
    void watch();
    // Scanning ends: no wait goes on, and a later loss is none of this class's business.
    void stop() noexcept;

    // The port is closed and waits for the device to come back.
    bool isDisconnected() const { return m_disconnected; }
    // The port as "Com Port#<n> (<device path>)".
    QString portLabel() const;
    // Changes the retry interval and the delay before a failing reopen is reported.
    void setTiming(int retryMs, int reportFailureAfterMs);

Q_SIGNALS:
    // The device went away; the message names the port and its device, and a scan it had
    // half received.
    void disconnected(const QString& message);
    // The device is back but cannot be opened (no permission, in use): told once for each
    // reason while the wait goes on.
    void reopenFailed(const QString& message);
    // The device came back and the port is open again with the same settings.
    void reconnected(const QString& message);

private:
    void onPortLost(const QString& message);
    void endWait() noexcept;
    void watchDeviceFolder();
    void tryReopen();
    void noteReopenFailure(const AppError& e);

    SerialPort& m_port;
    ScanFramer& m_framer;
    bool m_watching = false;
    QString m_device; // the path the port was last opened on
    bool m_disconnected = false;
    QFileSystemWatcher m_deviceWatch; // the device's folder, while disconnected
    QTimer m_retryTimer;
    int m_reportReopenFailureMs = kReportReopenFailureMs;
    QString m_reopenFailure;      // why the device, though there, did not open last time
    QElapsedTimer m_failingSince; // since that reason was first met
    QStringList m_reopenReported; // the reasons already told in this wait
};

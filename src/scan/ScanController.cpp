// Switching scanning on and off, and emitting each scan while it is on.
#include "scan/ScanController.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "scan/KeystrokeOutput.h"
#include "scan/SharedDatabaseQuestion.h"
#include "store/Convert.h"
#include "store/Database.h"
#include "store/ProgramFolder.h"
#include "store/ReturnPattern.h"
#include "store/Settings.h"

#include <QFileInfo>
#include <QPointer>
#include <QtGlobal>

namespace {

const QString kStopQuestion =
    QStringLiteral("Scanning must be stopped to continue.  Turn off scanning and continue?");

// A scan as shown in a message: control characters (a scanner may send any byte) as
// <XX> hex codes, and line noise cut short, so the message stays one readable line.
QString printableScan(const QString& scan) {
    constexpr qsizetype kShown = 80;
    QString out;
    for (const QChar c : QStringView(scan).left(kShown)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            out += QStringLiteral("<%1>").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    if (scan.size() > kShown) {
        out += QStringLiteral("... (%1 characters)").arg(scan.size());
    }
    return out;
}

} // namespace

ScanController::ScanController(KeystrokeOutput& keys, QObject* parent)
    : QObject(parent), m_keys(keys), m_framer(m_port, m_timer) {
    m_timer.setInterval(0);
    ScanFramer::Hooks hooks;
    hooks.crlf = [] { return appSettings().CRLF; };
    hooks.ack = [] { return appSettings().ACK; };
    hooks.emitScan = [this](const QString& scan) { return emitScan(scan); };
    hooks.ackFailed = [this](const QString& message) {
        qWarning("%s", qUtf8Printable(message));
        Q_EMIT scanProblem(message);
    };
    hooks.bufferDropped = hooks.ackFailed;
    m_framer.setHooks(std::move(hooks));
    connect(&m_port, &SerialPort::OnComm, this, &ScanController::MSComm1_OnComm);
    connect(&m_port, &SerialPort::portLost, this, &ScanController::onPortLost);
    connect(&m_timer, &QTimer::timeout, this, &ScanController::Timer1_Timer);
    m_retryTimer.setInterval(kLockRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &ScanController::retryWaitingScans);
    m_reconnectTimer.setInterval(kReconnectRetryMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &ScanController::tryReopen);
    connect(&m_deviceWatch, &QFileSystemWatcher::directoryChanged, this,
            &ScanController::tryReopen);
}

ScanController::~ScanController() {
    shutdown();
}

QString ScanController::captionFor(ScanState state) {
    return state == ScanState::On ? kStopCaption : kStartCaption;
}

void ScanController::setState(ScanState state) {
    if (m_state == state) {
        return;
    }
    m_state = state;
    Q_EMIT captionChanged(caption());
}

void ScanController::setTimer1Interval(int ms) {
    if (ms <= 0) {
        m_framer.stopWaiting();
    } else {
        m_timer.start(ms);
    }
}

TrayStatus ScanController::SetStatus(TrayStatus status) {
    if (status != m_trayStatus) {
        m_trayStatus = status;
        Q_EMIT trayStatusChanged(m_trayStatus);
    }
    return m_trayStatus;
}

void ScanController::showTrayStatus(TrayStatus status) {
    // Switching always passes the tray record to the platform again, changed or not.
    m_trayStatus = status;
    Q_EMIT trayStatusChanged(m_trayStatus);
}

void ScanController::cmdScan_Click() {
    if (m_switching) {
        return; // a start or stop is already running behind a modal box
    }
    m_switching = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_switching};
    HandlerGuard guard;
    guard.format = [this](const AppError& e) { return failureText(e); };
    guard.reset = [this](const AppError&) { resetAfterFailure(); };
    runHandler(
        [this] {
            if (isScanning()) {
                stopScanning();
            } else {
                startScanning();
            }
        },
        guard);
}

void ScanController::startScanning() {
    AppSettingsRecord& s = appSettings();
    m_framer.reset();
    m_databaseLost = false;
    const QString database = DatabasePath();
    m_lookup.open(database);
    m_tableDatabase = database;
    s.ScanTimeout = scanTimeoutFromIni();
    m_port.setSettings(s.PortSetting);
    m_requestedPort.reset();
    const std::int16_t port = toInt16(s.ComPort);
    m_requestedPort = port;
    m_port.setCommPort(port);
    m_port.setInBufferSize(512);
    m_port.setRThreshold(1);
    m_port.setPortOpen(true);
    m_device = m_port.deviceName();
    setState(ScanState::On);
    showTrayStatus(s.RetAsScan ? TrayStatus::Wedge : TrayStatus::Scanning);
}

void ScanController::stopScanning() {
    endDisconnectedWait();
    skipWaitingScans(QStringLiteral("Scanning was turned off."));
    setState(ScanState::Off);
    closeTable();
    closePort();
    setTimer1Interval(0);
    showTrayStatus(TrayStatus::Off);
}

void ScanController::resetAfterFailure() noexcept {
    // Every step on its own: one failing must not keep the others from running.
    endDisconnectedWait();
    skipWaitingScans(QStringLiteral("Scanning was turned off."));
    ignoringFailures([this] { setState(ScanState::Off); });
    closeTable();
    ignoringFailures([this] { closePort(); });
    ignoringFailures([this] { setTimer1Interval(0); });
    ignoringFailures([this] { showTrayStatus(TrayStatus::Off); });
}

void ScanController::closePort() {
    m_port.setPortOpen(false);
    m_port.setRThreshold(0);
}

void ScanController::closeTable() noexcept {
    m_lookup.close();
}

QString ScanController::failureText(const AppError& e) const {
    if (e.number == ErrNo::kPortAlreadyOpen) {
        return QStringLiteral("Com Port#") + QString::number(m_port.CommPort()) +
               QStringLiteral(" is already open");
    }
    if (e.number == ErrNo::kInvalidPort) {
        // A number the port refused is not taken by it; the message names the one asked for.
        const int n = m_requestedPort ? *m_requestedPort : m_port.CommPort();
        return QStringLiteral("Com Port#") + QString::number(n) +
               QStringLiteral(" is not a valid port number");
    }
    return errorMessageText(e);
}

void ScanController::ScanTog(bool on) {
    if (on != isScanning()) {
        cmdScan_Click();
    }
}

void ScanController::autoStart() {
    if (appSettings().autostart && !isScanning()) {
        cmdScan_Click();
    }
}

bool ScanController::StopBeforeDialog(bool fromTray) {
    if (!isScanning()) {
        return true;
    }
    const PromptAnswer answer = prompter().message(kStopQuestion, appSettings().AppTitle,
                                                   PromptIcon::Question, PromptButtons::YesNo);
    if (answer != PromptAnswer::Yes) {
        return false;
    }
    if (fromTray) {
        ScanTog(false);
    } else {
        cmdScan_Click();
    }
    return true;
}

void ScanController::configurePort() {
    const AppSettingsRecord& s = appSettings();
    m_requestedPort.reset();
    const std::int16_t port = toInt16(s.ComPort);
    m_requestedPort = port;
    m_port.setCommPort(port);
    m_port.setSettings(s.PortSetting);
}

void ScanController::resetAfterLoadFailure(int errorNumber) {
    ignoringFailures([this] { setState(ScanState::Off); });
    if (errorNumber != ErrNo::kPortAlreadyOpen && errorNumber != ErrNo::kInvalidPort) {
        ignoringFailures([this] { closePort(); });
    }
    ignoringFailures([this] { setTimer1Interval(0); });
}

void ScanController::changeActivePattern(const QString& keys) {
    const bool wasOpen = m_port.PortOpen();
    if (wasOpen) {
        m_port.setPortOpen(false);
    }
    appSettings().ActivePattern = keys;
    if (!wasOpen) {
        return;
    }
    try {
        m_port.setPortOpen(true);
        m_device = m_port.deviceName();
    } catch (...) {
        const AppError e = currentErrorAsAppError();
        const QString message =
            QStringLiteral("Scanning was turned off: the port could not be opened again "
                           "after the return pattern changed.\r\n") +
            failureText(e);
        qWarning("%s", qUtf8Printable(message));
        resetAfterFailure();
        Q_EMIT portLost(message);
    }
}

void ScanController::shutdown() {
    // The program is going away: nobody is left to read a notice about waiting scans.
    endDisconnectedWait();
    m_retryTimer.stop();
    if (!m_waiting.isEmpty()) {
        qWarning("%lld scans waiting for the database were not typed at shutdown.",
                 static_cast<long long>(m_waiting.size()));
        m_waiting.clear();
    }
    ignoringFailures([this] { m_port.setRThreshold(0); });
    ignoringFailures([this] { m_port.setPortOpen(false); });
    closeTable();
    ignoringFailures([this] { m_framer.stopWaiting(); });
}

void ScanController::onPortLost(const QString& message) {
    if (!isScanning() || m_disconnected) {
        return;
    }
    qWarning("%s", qUtf8Printable(message));
    // What had arrived of a scan cannot be completed by a scanner that has gone: dropped,
    // but named, so that the user knows to scan it again.
    const QString unfinished = m_framer.buffer();
    m_framer.reset();
    beginDisconnectedWait();
    QString notice = QStringLiteral("%1 was disconnected. Scanning stays on and goes on by "
                                    "itself when the scanner is back.")
                         .arg(portLabel());
    if (!unfinished.isEmpty()) {
        notice += QStringLiteral("\r\nThe unfinished scan %1 was dropped; scan it again.")
                      .arg(printableScan(unfinished));
    }
    Q_EMIT portDisconnected(notice);
}

QString ScanController::portLabel() const {
    return QStringLiteral("Com Port#%1 (%2)").arg(m_port.CommPort()).arg(m_device);
}

QString ScanController::disconnectedPort() const {
    return m_disconnected ? portLabel() : QString();
}

void ScanController::setReconnectTiming(int retryMs, int reportFailureAfterMs) {
    m_reconnectTimer.setInterval(qMax(1, retryMs));
    m_reportReopenFailureMs = qMax(0, reportFailureAfterMs);
}

void ScanController::beginDisconnectedWait() {
    m_disconnected = true;
    m_reopenFailure.clear();
    m_reopenReported.clear();
    watchDeviceFolder();
    m_reconnectTimer.start();
    showTrayStatus(TrayStatus::Disconnected);
}

void ScanController::endDisconnectedWait() noexcept {
    ignoringFailures([this] {
        m_reconnectTimer.stop();
        const QStringList watched = m_deviceWatch.directories();
        if (!watched.isEmpty()) {
            m_deviceWatch.removePaths(watched);
        }
        m_disconnected = false;
        m_reopenFailure.clear();
        m_reopenReported.clear();
    });
}

void ScanController::watchDeviceFolder() {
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

void ScanController::tryReopen() {
    if (!m_disconnected || !isScanning()) {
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
    endDisconnectedWait();
    m_framer.reset();
    showTrayStatus(appSettings().RetAsScan ? TrayStatus::Wedge : TrayStatus::Scanning);
    const QString notice =
        QStringLiteral("%1 is connected again; scanning goes on.").arg(portLabel());
    qWarning("%s", qUtf8Printable(notice));
    Q_EMIT portReconnected(notice);
}

void ScanController::noteReopenFailure(const AppError& e) {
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
    Q_EMIT portReopenFailed(notice);
}

QString ScanController::ReturnValue(const QString& scan, double& unit) {
    const Translation t = translateReconnecting(scan, appSettings().RetAsScan);
    unit = t.unit;
    return t.value;
}

void ScanController::setWaitingBound(int maxScans, int maxWaitMs) {
    m_maxWaitingScans = qMax(1, maxScans);
    m_maxLockWaitMs = qMax(0, maxWaitMs);
}

bool ScanController::emitScan(const QString& scan) {
    if (!m_waiting.isEmpty()) {
        keepWaiting(scan); // behind the others: nothing is typed out of order
        return false;
    }
    switch (typeScan(scan)) {
    case ScanOutcome::Typed:
        return true;
    case ScanOutcome::Skipped:
        return false;
    case ScanOutcome::Locked:
        break;
    case ScanOutcome::DatabaseLost:
        keepWaiting(scan);
        beginDatabaseLost();
        return false;
    }
    keepWaiting(scan);
    return false;
}

Translation ScanController::translateReconnecting(const QString& scan, bool wedge) {
    try {
        return m_lookup.translate(scan, wedge);
    } catch (const AppError& e) {
        if (e.number != ErrNo::kServerConnection) {
            throw;
        }
        // The server ended this connection (restarted, an administrator ended idle
        // sessions) and may well be up: one more try on a new connection. A server that is
        // down fails this one too.
        qWarning("%s", qUtf8Printable(errorMessageText(e)));
    }
    Translation t = m_lookup.translate(scan, wedge);
    qWarning("Connected to the shared database %s again.",
             qUtf8Printable(Database::displayPath(m_tableDatabase)));
    return t;
}

bool ScanController::isSharedDatabaseGone(const AppError& e) const {
    if (m_tableDatabase == localDatabasePath()) {
        return false; // the local database: its failures are no lost connection
    }
    // The shared database (or one given up meanwhile through another window's question,
    // which DatabasePath then answers with the local database without asking).
    if (e.number == ErrNo::kServerConnection) {
        return true;
    }
    return !Database::isServerUri(m_tableDatabase) && !FileExists(m_tableDatabase);
}

void ScanController::beginDatabaseLost() {
    if (m_databaseLost) {
        return;
    }
    m_databaseLost = true;
    // Asked from the event loop: reception (which called here) has finished with the
    // scan, and scans arriving while the question is up queue behind this one.
    QTimer::singleShot(0, this, &ScanController::askForLostDatabase);
}

void ScanController::askForLostDatabase() {
    if (!m_databaseLost) {
        return;
    }
    if (!isScanning()) {
        m_databaseLost = false;
        return;
    }
    const QPointer<ScanController> self(this);
    QString database;
    try {
        database = DatabasePath(); // Retry/Cancel while the shared database stays away
    } catch (...) {
        database = localDatabasePath();
    }
    if (self.isNull()) {
        return; // the program ended while the question was up
    }
    m_databaseLost = false;
    if (!isScanning()) {
        return; // stopped meanwhile; the waiting scans went with it
    }
    try {
        m_lookup.open(database);
        m_tableDatabase = database;
    } catch (...) {
        m_lockError = errorMessageText(currentErrorAsAppError());
        skipWaitingScans(QStringLiteral("The database %1 could not be opened.")
                             .arg(Database::displayPath(database)));
        return;
    }
    m_waitingSince.start();
    retryWaitingScans();
}

ScanController::ScanOutcome ScanController::typeScan(const QString& scan) {
    try {
        const bool wedge = appSettings().RetAsScan;
        const Translation t = translateReconnecting(scan, wedge);
        m_keys.send(fillScanKeys(appSettings().ActivePattern, t.value, t.unit));
        m_history.appendTyped(scan, t.value, t.unit,
                              wedge     ? ScanHistoryOutcome::Wedge
                              : t.found ? ScanHistoryOutcome::Translated
                                        : ScanHistoryOutcome::NotInTable);
        return ScanOutcome::Typed;
    } catch (...) {
        const AppError e = currentErrorAsAppError();
        if (e.number == ErrNo::kDatabaseLocked) {
            m_lockError = errorMessageText(e);
            return ScanOutcome::Locked;
        }
        if (isSharedDatabaseGone(e)) {
            m_lockError = errorMessageText(e);
            qWarning("The scan %s waits: %s", qUtf8Printable(printableScan(scan)),
                     qUtf8Printable(m_lockError));
            return ScanOutcome::DatabaseLost;
        }
        const QString message =
            QStringLiteral("The scan %1 was not typed.\r\n").arg(printableScan(scan)) +
            errorMessageText(e);
        qWarning("%s", qUtf8Printable(message));
        m_history.appendSkipped(scan, errorMessageText(e));
        Q_EMIT scanProblem(message);
        return ScanOutcome::Skipped;
    }
}

void ScanController::keepWaiting(const QString& scan) {
    if (m_waiting.isEmpty()) {
        m_waitingSince.start();
        m_retryTimer.start();
    }
    m_waiting.append(scan);
    if (m_waiting.size() > m_maxWaitingScans) {
        skipWaitingScans(QStringLiteral("More than %1 scans arrived while the database was "
                                        "locked.")
                             .arg(m_maxWaitingScans));
    }
}

void ScanController::retryWaitingScans() {
    if (m_databaseLost) {
        return; // the answer to the lost-connection question decides
    }
    while (!m_waiting.isEmpty()) {
        const QString scan = m_waiting.first();
        const ScanOutcome outcome = typeScan(scan);
        if (outcome == ScanOutcome::Locked) {
            break;
        }
        if (outcome == ScanOutcome::DatabaseLost) {
            beginDatabaseLost();
            return;
        }
        m_waiting.removeFirst();
        if (outcome == ScanOutcome::Typed) {
            m_waitingSince.start();
            m_framer.acknowledge();
        }
    }
    if (m_waiting.isEmpty()) {
        m_retryTimer.stop();
        return;
    }
    if (m_waitingSince.elapsed() >= m_maxLockWaitMs) {
        skipWaitingScans(QStringLiteral("The database stayed locked for %1 seconds.")
                             .arg(m_maxLockWaitMs / 1000.0));
    }
}

void ScanController::skipWaitingScans(const QString& why) noexcept {
    ignoringFailures([&] {
        m_retryTimer.stop();
        if (m_waiting.isEmpty()) {
            return;
        }
        QStringList shown;
        shown.reserve(m_waiting.size());
        for (const QString& scan : std::as_const(m_waiting)) {
            shown.append(printableScan(scan));
            m_history.appendSkipped(scan, why);
        }
        const QString message =
            QStringLiteral("Scans waiting for the database were not typed (%1): %2\r\n%3\r\n%4")
                .arg(QString::number(m_waiting.size()), shown.join(QStringLiteral(", ")), why,
                     m_lockError);
        m_waiting.clear();
        qWarning("%s", qUtf8Printable(message));
        Q_EMIT scanProblem(message);
    });
}

void ScanController::MSComm1_OnComm() {
    m_framer.onComm();
}

void ScanController::Timer1_Timer() {
    m_framer.onTick();
}

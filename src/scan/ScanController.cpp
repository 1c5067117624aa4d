// Switching scanning on and off, and wiring the one-way scan path while it is on.
#include "scan/ScanController.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "scan/SharedDatabaseQuestion.h"
#include "store/Convert.h"
#include "store/Settings.h"
#include "store/SettingsStore.h"

namespace {

// Runs scanning as a switch between off and on and joins the parts that do the work. While on, the
// port signals the framer, the framer hands each complete scan to the pipeline, and the pipeline
// types it or keeps it waiting; a late typing goes back to the framer to be acknowledged. Clicks,
// the tray and autostart all switch through cmdScan_Click, so one flag and one failure path cover
// them. The state, the tray status and the requested port number are shared by the start, stop and
// reset steps.
const QString kStopQuestion =
    QStringLiteral("Scanning must be stopped to continue.  Turn off scanning and continue?");

} // namespace

ScanController::ScanController(KeystrokeOutput& keys, SettingsStore& settings, Prompter& prompter,
                               QObject* parent)
    : QObject(parent), m_settings(settings), m_prompter(prompter), m_framer(m_port, m_timer),
      m_pipeline(keys, m_history, settings.current()), m_reconnect(m_port, m_framer) {
    m_timer.setInterval(0);
    // The hooks read the settings record at each call, so a changed option takes effect without
    // wiring them again.
    ScanFramer::Hooks hooks;
    hooks.crlf = [this] { return current().CRLF; };
    hooks.ack = [this] { return current().ACK; };
    hooks.scanTimeoutMs = [this] { return int{current().ScanTimeout}; };
    hooks.emitScan = [this](const QString& scan) { return m_pipeline.take(scan); };
    hooks.ackFailed = [this](const QString& message) { reportProblem(message); };
    hooks.bufferDropped = hooks.ackFailed;
    m_framer.setHooks(std::move(hooks));
    // The port feeds the framer and the timer ticks it; a scan typed late is answered.
    connect(&m_port, &SerialPort::OnComm, &m_framer, &ScanFramer::onComm);
    connect(&m_timer, &QTimer::timeout, &m_framer, &ScanFramer::onTick);
    connect(&m_pipeline, &ScanPipeline::typedLate, &m_framer, &ScanFramer::acknowledge);
    connect(&m_pipeline, &ScanPipeline::scanProblem, this, &ScanController::scanProblem);
    m_pipeline.setDatabaseQuestion([this] { return isScanning(); },
                                   [this] {
                                       // If the database path cannot be settled, the local
                                       // database is the answer; only a failure to find that one
                                       // reaches the caller.
                                       try {
                                           // Retry/Cancel while the shared database stays away
                                           return databasePath();
                                       } catch (...) {
                                           return localDatabasePath();
                                       }
                                   });
    connect(&m_reconnect, &PortReconnect::disconnected, this, [this](const QString& message) {
        showTrayStatus(TrayStatus::Disconnected);
        Q_EMIT portDisconnected(message);
    });
    connect(&m_reconnect, &PortReconnect::reopenFailed, this, &ScanController::portReopenFailed);
    connect(&m_reconnect, &PortReconnect::reconnected, this, [this](const QString& message) {
        // The mode is read again here, so the icon fits the setting at the time of reconnection,
        // not at the start.
        showTrayStatus(current().RetAsScan ? TrayStatus::Wedge : TrayStatus::Scanning);
        Q_EMIT portReconnected(message);
    });
}

ScanController::~ScanController() {
    // Runs while the members still exist, since it closes the port and the table through them.
    shutdown();
}

AppSettingsRecord& ScanController::current() {
    return m_settings.record();
}

QString ScanController::databasePath() {
    return DatabasePath(current(), m_prompter);
}

QString ScanController::captionFor(ScanState state) {
    return state == ScanState::On ? kStopCaption : kStartCaption;
}

void ScanController::setState(ScanState state) {
    if (m_state == state) {
        return;
    }
    // The state is stored before the signal goes out, so a slot that asks for the caption gets the
    // new one.
    m_state = state;
    Q_EMIT captionChanged(caption());
}

void ScanController::setTimer1Interval(int ms) {
    // Zero has to mean stop: a QTimer started with 0 would fire on every turn of the event loop.
    if (ms <= 0) {
        m_framer.stopWaiting();
    } else {
        m_timer.start(ms);
    }
}

TrayStatus ScanController::SetStatus(TrayStatus status) {
    // Only a real change is announced here, unlike in showTrayStatus.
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
    // Clears the flag on every way out, also when an exception passes through; otherwise no later
    // click would do anything.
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

// The order matters: leftovers of the last run are cleared first, then the database is opened,
// then the port is set up and opened. A database that fails to open therefore leaves the port
// untouched, and the state becomes On only when every step has succeeded.
void ScanController::startScanning() {
    AppSettingsRecord& s = current();
    m_framer.reset();
    m_pipeline.deferred().restart();
    m_pipeline.open(databasePath());
    s.ScanTimeout = scanTimeoutFromIni();
    m_port.setSettings(s.PortSetting);
    // Emptied first, so that if the conversion throws, the error text does not name a number from
    // an earlier start.
    m_requestedPort.reset();
    const std::int16_t port = toInt16(s.ComPort);
    // Noted before the port sees it: if the port holds 3 and refuses 300, the message says Com
    // Port#300.
    m_requestedPort = port;
    m_port.setCommPort(port);
    m_port.setInBufferSize(512);
    m_port.setRThreshold(1);
    m_port.setPortOpen(true);
    // Must follow the opening: it records the device the port is on, and a loss is waited out only
    // from here on.
    m_reconnect.watch();
    setState(ScanState::On);
    showTrayStatus(s.RetAsScan ? TrayStatus::Wedge : TrayStatus::Scanning);
}

void ScanController::stopScanning() {
    // The wait for a lost device ends first, so its retry timer cannot open the port again while
    // scanning is being switched off.
    m_reconnect.stop();
    m_pipeline.deferred().skipAll(QStringLiteral("Scanning was turned off."));
    setState(ScanState::Off);
    closeTable();
    closePort();
    setTimer1Interval(0);
    showTrayStatus(TrayStatus::Off);
}

void ScanController::resetAfterFailure() noexcept {
    // Every step on its own: one failing must not keep the others from running.
    m_reconnect.stop();
    // Waiting scans are skipped with a notice, not dropped silently, so the user learns which ones
    // were not typed.
    m_pipeline.deferred().skipAll(QStringLiteral("Scanning was turned off."));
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
    m_pipeline.close();
}

void ScanController::reportProblem(const QString& message) {
    qWarning("%s", qUtf8Printable(message));
    Q_EMIT scanProblem(message);
}

QString ScanController::failureText(const AppError& e) const {
    if (e.number == ErrNo::kPortAlreadyOpen) {
        return QStringLiteral("Com Port#") + QString::number(m_port.CommPort()) +
               QStringLiteral(" is already open");
    }
    // Falls back to the port's own number when no requested one was recorded.
    if (e.number == ErrNo::kInvalidPort) {
        // A number the port refused is not taken by it; the message names the one asked for.
        const int n = m_requestedPort ? *m_requestedPort : m_port.CommPort();
        return QStringLiteral("Com Port#") + QString::number(n) +
               QStringLiteral(" is not a valid port number");
    }
    return errorMessageText(e);
}

void ScanController::ScanTog(bool on) {
    // Asking for the state that already holds does nothing, which keeps the toggle below from
    // switching the wrong way.
    if (on != isScanning()) {
        cmdScan_Click();
    }
}

void ScanController::autoStart() {
    if (current().autostart && !isScanning()) {
        cmdScan_Click();
    }
}

// True tells the caller to go on: scanning was off, or the user agreed to stop it. Any answer but
// Yes leaves scanning running and returns false.
bool ScanController::StopBeforeDialog(bool fromTray) {
    if (!isScanning()) {
        return true;
    }
    const PromptAnswer answer = m_prompter.message(kStopQuestion, current().AppTitle,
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

// Prepares the port without opening it. The number is set first, so a refused number means the
// line settings are not applied.
void ScanController::configurePort() {
    const AppSettingsRecord& s = current();
    m_requestedPort.reset();
    const std::int16_t port = toInt16(s.ComPort);
    m_requestedPort = port;
    m_port.setCommPort(port);
    m_port.setSettings(s.PortSetting);
}

void ScanController::resetAfterLoadFailure(int errorNumber) {
    ignoringFailures([this] { setState(ScanState::Off); });
    // After these two port errors the port is left as it is; any other failure closes it.
    if (errorNumber != ErrNo::kPortAlreadyOpen && errorNumber != ErrNo::kInvalidPort) {
        ignoringFailures([this] { closePort(); });
    }
    ignoringFailures([this] { setTimer1Interval(0); });
}

void ScanController::changeActivePattern(const QString& keys) {
    // A port that is closed, also one waiting for its device, stays closed: only the pattern is
    // stored.
    const bool wasOpen = m_port.PortOpen();
    if (wasOpen) {
        m_port.setPortOpen(false);
    }
    current().ActivePattern = keys;
    if (!wasOpen) {
        return;
    }
    try {
        m_port.setPortOpen(true);
        // The device name is taken anew, since the number may lead to another device on this
        // opening.
        m_reconnect.watch();
    } catch (...) {
        // The message is built before the reset, while the port still has the state that the
        // failure text reads.
        const AppError e = currentErrorAsAppError();
        const QString message =
            QStringLiteral("Scanning was turned off: the port could not be opened again "
                           "after the return pattern changed.\r\n") +
            failureText(e);
        qWarning("%s", qUtf8Printable(message));
        // Everything is off before the signal, so its receivers find scanning already stopped.
        resetAfterFailure();
        Q_EMIT portLost(message);
    }
}

// Also called by the destructor, so it may run twice, and each step that can throw is guarded on
// its own to let the rest go on.
void ScanController::shutdown() {
    // The program is going away: nobody is left to read a notice about waiting scans.
    m_reconnect.stop();
    m_pipeline.deferred().discard();
    ignoringFailures([this] { m_port.setRThreshold(0); });
    ignoringFailures([this] { m_port.setPortOpen(false); });
    closeTable();
    ignoringFailures([this] { m_framer.stopWaiting(); });
}

QString ScanController::disconnectedPort() const {
    return m_reconnect.isDisconnected() ? m_reconnect.portLabel() : QString();
}

void ScanController::setReconnectTiming(int retryMs, int reportFailureAfterMs) {
    m_reconnect.setTiming(retryMs, reportFailureAfterMs);
}

QString ScanController::ReturnValue(const QString& scan, double& unit) {
    const Translation t = m_pipeline.translate(scan, current().RetAsScan);
    // The unit is written only once the translation has succeeded; if that throws, the caller's
    // value is unchanged.
    unit = t.unit;
    return t.value;
}

void ScanController::setWaitingBound(int maxScans, int maxWaitMs) {
    m_pipeline.deferred().setBound(maxScans, maxWaitMs);
}

// The scanner settings and their test session.
#include "ui/settings/ScannerSetupController.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "store/Convert.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/ReturnPattern.h"
#include "store/SettingsStore.h"

#include <QSignalBlocker>

namespace {

// Loads and saves the scanner choices and runs a test session with them. startTest opens the
// lookup table and the port; from then on port and timer signals drive m_framer, whose hooks ask
// for the choices shown, pass scans to takeScan and turn results into signals. stopTest undoes
// this and is the common way out for the button, a failed start, a changed choice, a lost port and
// destruction. m_state tells whether a test runs, and m_tested holds what it was opened with.
QString localDatabase() {
    return dataFolder() + QStringLiteral("/dbScan");
}

QString oneLine(const QString& message) {
    return QString(message).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

} // namespace

// m_framer is given the port and the timer, so both must stay declared before it: they are then
// built earlier and destroyed later.
ScannerSetupController::ScannerSetupController(SettingsStore& settings, Prompter& prompter,
                                               std::function<ScannerChoices()> shown,
                                               QObject* parent)
    : QObject(parent), m_settings(settings), m_prompter(prompter), m_shown(std::move(shown)),
      m_framer(m_MSComm1, m_Timer1) {
    m_Timer1.setInterval(0);
    ScanFramer::Hooks hooks;
    // The hooks ask m_shown or the settings at each call, so no choice is frozen at the time of
    // construction.
    hooks.crlf = [this] { return m_shown().crlf; };
    hooks.ack = [this] { return m_shown().ack; };
    hooks.scanTimeoutMs = [this] { return int{m_settings.current().ScanTimeout}; };
    // Typed here means only that the scan was translated and shown.
    hooks.emitScan = [this](const QString& scan) {
        return takeScan(scan) ? ScanAnswer::Typed : ScanAnswer::Skipped;
    };
    hooks.batchAppended = [this] { Q_EMIT appendedShown(QStringLiteral("Nothing")); };
    hooks.terminatorRemoved = [this](ScanFramer::Terminator t) {
        if (t == ScanFramer::Terminator::CrLf) {
            Q_EMIT appendedShown(QStringLiteral("<Ret>"));
        } else if (t == ScanFramer::Terminator::Tab) {
            Q_EMIT appendedShown(QStringLiteral("<Tab>"));
        }
    };
    hooks.ackFailed = [this](const QString& message) { Q_EMIT problemShown(oneLine(message)); };
    hooks.bufferDropped = hooks.ackFailed;
    m_framer.setHooks(std::move(hooks));
    connect(&m_MSComm1, &SerialPort::OnComm, this, [this] { m_framer.onComm(); });
    connect(&m_Timer1, &QTimer::timeout, this, [this] { m_framer.onTick(); });
    connect(&m_MSComm1, &SerialPort::portLost, this, &ScannerSetupController::onPortLost);
}

ScannerSetupController::~ScannerSetupController() {
    // Nobody is left to be told.
    const QSignalBlocker quiet(this);
    stopTest();
}

// m_saved is left alone: the caller has to pass what it shows to markSaved, or isSaved compares
// with older values.
ScannerChoices ScannerSetupController::load() {
    AppSettingsRecord& s = m_settings.record();
    if (const std::optional<SettingsRow> row = m_settings.readRow()) {
        // The same defaults as at start-up: an empty port field must not end the load.
        s.ComPort = row->comPort();
        s.PortSetting = row->portSetting();
        s.CRLF = required(row->CRLF, QStringLiteral("CRLF"));
        s.ACK = required(row->ACK, QStringLiteral("ACK"));
        s.RetAsScan = required(row->RetAsScan, QStringLiteral("RetAsScan"));
    }
    return ScannerChoices{.retAsScan = s.RetAsScan,
                          .port = s.ComPort,
                          .line = s.PortSetting,
                          .crlf = s.CRLF,
                          .ack = s.ACK};
}

void ScannerSetupController::save(const ScannerChoices& shown) {
    m_settings.saveScanner({.RetAsScan = shown.retAsScan,
                            .ComPort = shown.port,
                            .PortSetting = shown.line,
                            .CRLF = shown.crlf,
                            .ACK = shown.ack});
    // Reached only when the store did not throw, so a failed save leaves the choices unsaved.
    m_saved = shown;
}

void ScannerSetupController::toggleTest() {
    if (isTesting()) {
        stopTest();
        return;
    }
    // Read once before the start; the message lambda holds it by reference, so it must live until
    // runHandler returns.
    const QString port = m_shown().port;
    HandlerGuard guard;
    guard.format = [&port](const AppError& e) { return testFailureText(e, port); };
    // Everything that the start may have opened goes, whatever failed.
    guard.reset = [this](const AppError&) { stopTest(); };
    runHandler([this] { startTest(); }, guard);
}

void ScannerSetupController::startTest() {
    // One copy serves both the port and m_tested, so choiceChanged compares with what was really
    // opened.
    const ScannerChoices shown = m_shown();
    // The local table, also while a shared database is in use.
    m_lookup.open(localDatabase());
    m_MSComm1.setSettings(shown.line);
    m_MSComm1.setCommPort(toInt16(shown.port));
    m_MSComm1.setInBufferSize(512);
    m_MSComm1.setRThreshold(1);
    m_MSComm1.setPortOpen(true);
    m_framer.reset();
    m_tested = shown;
    // Set once the port is open: a throw above leaves Stopped, and a failure in the lines below is
    // undone by the guard in toggleTest.
    m_state = TestState::Running;
    Q_EMIT testStateChanged(m_state);
    // The same wait as scanning uses, from the same file.
    m_settings.record().ScanTimeout = scanTimeoutFromIni();
}

// Also runs after a start that failed halfway. The state changes first, so a portLost raised while
// closing finds no test running and shows no message. The guarded steps are wrapped one by one,
// because a failure in one must not skip the next, and an exception leaving a noexcept function
// would end the program.
void ScannerSetupController::stopTest() noexcept {
    m_state = TestState::Stopped;
    ignoringFailures([this] { Q_EMIT testStateChanged(m_state); });
    m_lookup.close();
    ignoringFailures([this] { m_MSComm1.setPortOpen(false); });
    ignoringFailures([this] { m_MSComm1.setRThreshold(0); });
    ignoringFailures([this] { m_framer.reset(); });
}

void ScannerSetupController::choiceChanged(bool clicked) {
    if (!isTesting()) {
        return;
    }
    const ScannerChoices now = m_shown();
    // With port "1" under test, picking "1" again keeps it running and picking "2" stops it.
    if (clicked || now.port != m_tested.port || now.line != m_tested.line) {
        stopTest();
    }
}

QString ScannerSetupController::testFailureText(const AppError& e, const QString& portText) {
    // The port as the user wrote it: the text may be no number at all.
    if (e.number == ErrNo::kPortAlreadyOpen) {
        return QStringLiteral("Com Port#") + portText + QStringLiteral(" is already open");
    }
    if (e.number == ErrNo::kInvalidPort) {
        return QStringLiteral("Com Port#") + portText +
               QStringLiteral(" is not a valid port number");
    }
    return errorMessageText(e);
}

QString ScannerSetupController::ReturnValueTest(const QString& scan, double& unit) {
    const Translation t = m_lookup.translate(scan, m_shown().retAsScan);
    unit = t.unit;
    return t.value;
}

bool ScannerSetupController::takeScan(const QString& scan) {
    try {
        double unit = 1.0;
        const QString value = ReturnValueTest(scan, unit);
        Q_EMIT scanShown(scan, value, unitText(unit));
        return true;
    } catch (...) {
        // The test goes on; like scanning, a scan that could not be translated is not
        // acknowledged.
        Q_EMIT scanShown(scan, oneLine(errorMessageText(currentErrorAsAppError())), QString());
        return false;
    }
}

void ScannerSetupController::onPortLost(const QString& message) {
    if (!isTesting()) {
        return;
    }
    // Stopped before the message, so the port and the table are already closed while the user
    // reads it.
    stopTest();
    ignoringFailures([this, &message] {
        m_prompter.message(message + QStringLiteral(" The test has stopped."),
                           m_settings.current().AppTitle, PromptIcon::Critical, PromptButtons::Ok);
    });
}

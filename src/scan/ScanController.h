// Scanning on and off: the state behind the main window's Start/Stop button, its serial
// port MSComm1 and reception timer Timer1, and the tray status. Windows bind to the
// accessors and signals; nothing here shows a widget. Modal boxes (failure reports when
// switching, the stop-before-dialog question, the lost-connection question of
// DatabasePath) go through the prompter; the scan path itself never shows a modal box.
//
// While scanning is on, scans flow one way: the port feeds the framer, the framer hands
// each framed scan to the pipeline (translate, fill the pattern, type, record), the
// pipeline answers typed, deferred or skipped, and the framer answers the scanner for each
// scan typed (a deferred one when the deferred-scans queue types it). A scanner that goes
// away is waited for by the port's reconnect watch; scanning stays on meanwhile, and scans
// waiting for the database keep their place.
#pragma once

#include "core/AppError.h"
#include "scan/PortReconnect.h"
#include "scan/ScanFramer.h"
#include "scan/ScanHistory.h"
#include "scan/ScanPipeline.h"
#include "scan/SerialPort.h"
#include "scan/TrayStatus.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <optional>

class KeystrokeOutput;
class Prompter;
class SettingsStore;
struct AppSettingsRecord;

// Whether scanning is on. The caption of the main window's Start/Stop button follows from it.
enum class ScanState { Off, On };

class ScanController : public QObject {
    Q_OBJECT
public:
    static inline const QString kStartCaption = QStringLiteral("&Start");
    static inline const QString kStopCaption = QStringLiteral("&Stop");

    // `keys` receives every scan's keystroke string; `settings` holds the current settings
    // (scanning reads the port, framing and pattern there, and keeps its scan timeout and
    // active pattern in them); the questions and failure reports go through `prompter`.
    // All must outlive the controller.
    ScanController(KeystrokeOutput& keys, SettingsStore& settings, Prompter& prompter,
                   QObject* parent = nullptr);
    ~ScanController() override;

    ScanController(const ScanController&) = delete;
    ScanController& operator=(const ScanController&) = delete;

    ScanState state() const { return m_state; }
    bool isScanning() const { return m_state == ScanState::On; }
    // The caption of cmdScan for a state: "&Start" while scanning is off, "&Stop" while it
    // is on. The caption shows the state; nothing decides by it.
    static QString captionFor(ScanState state);
    QString caption() const { return captionFor(m_state); }

    // The tray status; Scanning until the first start or stop.
    TrayStatus trayStatus() const { return m_trayStatus; }
    // When `status` differs from the current status it becomes current and
    // trayStatusChanged is raised. Returns the current status. (Raw numbers are clamped
    // to a status by the tray's own SetStatus, through trayStatusFromNumber.)
    TrayStatus SetStatus(TrayStatus status);

    // The translation table (and its database) is held open while scanning.
    bool isTableOpen() const { return m_pipeline.isOpen(); }
    // The database the translation table was opened from (DatabasePath when scanning
    // started, or when the lost-connection question was answered).
    const QString& tableDatabase() const { return m_pipeline.database(); }
    // The shared database went away and the lost-connection question is pending or shown.
    bool isDatabaseLost() const { return m_pipeline.deferred().isDatabaseLost(); }

    SerialPort& MSComm1() { return m_port; }
    QTimer& Timer1() { return m_timer; }
    SettingsStore& settings() { return m_settings; }
    Prompter& prompter() { return m_prompter; }
    // The database of the data tables for the current settings; asks Retry/Cancel while
    // the shared one cannot be reached (Cancel: the local one until the program ends).
    QString databasePath();

    // Scanning's framer: its buffer and tick count (emptied whenever scanning starts).
    const ScanFramer& framer() const { return m_framer; }

    // What happens to each framed scan, and the scans it keeps waiting for the database.
    ScanPipeline& pipeline() { return m_pipeline; }
    // Scans waiting for a lock on the database to clear, or for the answer to the
    // lost-connection question, oldest first.
    const QStringList& waitingScans() const { return m_pipeline.deferred().scans(); }
    // Every scan typed or skipped in this run, newest first (bounded).
    ScanHistory& history() { return m_history; }
    // Changes the bound of the waiting scans (DeferredScans::kMaxWaitingScans and
    // kMaxLockWaitMs).
    void setWaitingBound(int maxScans, int maxWaitMs);

    // Scanning is on but the scanner's device went away: the port is closed and waits for
    // the device to come back. The tray shows TrayStatus::Disconnected meanwhile.
    bool isPortDisconnected() const { return m_reconnect.isDisconnected(); }
    // The port being waited for, as "Com Port#<n> (<device path>)"; empty when connected.
    QString disconnectedPort() const;
    // Changes the retry interval and the delay before a failing reopen is reported
    // (PortReconnect::kRetryMs, kReportReopenFailureMs).
    void setReconnectTiming(int retryMs, int reportFailureAfterMs);

    // The toggle (cmdScan's click): starts scanning when it is off, stops it otherwise.
    // Failures are reported (critical box, AppTitle) and leave scanning off.
    void cmdScan_Click();
    // Runs the toggle only when the requested state differs from the current one.
    void ScanTog(bool on);
    // The automatic start: starts scanning when autostart is on and scanning is off.
    void autoStart();
    // Before a dialog opens: while scanning, asks "Scanning must be stopped to continue.
    // Turn off scanning and continue?" (Yes/No). Yes stops scanning and returns true; No
    // returns false. Returns true without asking when scanning is off.
    bool StopBeforeDialog(bool fromTray = false);

    // Load step of the main window: CommPort from the ComPort setting (16-bit), then
    // Settings from PortSetting. Throws (13, 6, 8002, 380) for the load failure handling.
    void configurePort();
    // The main window's load failure handling after `errorNumber` was reported: scanning
    // off (caption "&Start"), Timer1 stopped; for errors other than 8002/8005 also port
    // closed and RThreshold 0. The tray status is left alone.
    void resetAfterLoadFailure(int errorNumber);
    // The message for a failure of switching or loading: "Com Port#<n> is already open"
    // (8005), "Com Port#<n> is not a valid port number" (8002), otherwise "Error # " +
    // number + CR LF + description.
    QString failureText(const AppError& e) const;

    // A new active pattern (keystroke string) while the port may be open: the port is
    // closed around the change and opened again. When it cannot be opened again, scanning
    // stops and portLost reports why.
    void changeActivePattern(const QString& keys);

    // Shutdown: closes the port, the translation table and the database, ignoring every
    // failure; the state (and caption) stays as it is. Reception ends.
    void shutdown();

    // The translation of one scan (table held open by scanning, or the scan itself in
    // wedge mode or when not found); sets `unit`. Throws on an engine failure.
    QString ReturnValue(const QString& scan, double& unit);

Q_SIGNALS:
    // The state changed; `caption` is the new caption of cmdScan.
    void captionChanged(const QString& caption);
    // The tray icon should show (again) this status: raised by SetStatus when the status
    // changes, and by every start and stop of scanning (changed or not).
    void trayStatusChanged(TrayStatus status);
    // A scan was skipped (not typed, not acknowledged) or its acknowledgement failed, or
    // the scans waiting for a locked database were skipped (one message naming them all);
    // scanning goes on. The message is ready to show, e.g. as a tray balloon.
    void scanProblem(const QString& message);
    // The port could not be opened again after the active pattern changed; scanning has
    // been switched off. The message names the port.
    void portLost(const QString& message);
    // The scanner's device went away while scanning; scanning stays on and waits for it.
    // The message names the port and its device, and a scan it had half received.
    void portDisconnected(const QString& message);
    // The device is back but cannot be opened (no permission, in use): told once for each
    // reason while the wait goes on.
    void portReopenFailed(const QString& message);
    // The device came back and the port is open again with the same settings.
    void portReconnected(const QString& message);

private:
    void startScanning();
    void stopScanning();
    void resetAfterFailure() noexcept;
    void closeTable() noexcept;
    void closePort(); // port closed, receive threshold 0
    void setState(ScanState state);
    void showTrayStatus(TrayStatus status);
    void setTimer1Interval(int ms);
    void reportProblem(const QString& message);

    // The current settings (the record the settings store keeps in step).
    AppSettingsRecord& current();

    SettingsStore& m_settings;
    Prompter& m_prompter;
    SerialPort m_port;
    QTimer m_timer;
    ScanFramer m_framer;
    ScanHistory m_history;
    ScanPipeline m_pipeline;
    PortReconnect m_reconnect;
    ScanState m_state = ScanState::Off;
    TrayStatus m_trayStatus = TrayStatus::Scanning;
    bool m_switching = false; // a start or stop is running (a modal box may be up)
    // The port number last asked for, for the 8002 message when the port rejected it.
    std::optional<std::int16_t> m_requestedPort;
};

// Scanning on and off, and what happens to each scan while it is on: the state behind
// the main window's Start/Stop button, its serial port MSComm1 and reception timer
// Timer1, the translation table held open while scanning, and the tray status. Windows
// bind to the accessors and signals; nothing here shows a widget. Modal boxes (failure
// reports when switching, the stop-before-dialog question, the lost-connection question
// of DatabasePath) go through the prompter; the scan path itself never shows a modal box.
//
// A shared database locked by another program must not freeze the window: a lookup that
// meets the lock gives up at once and the scan waits, with every scan after it, in a
// queue that a timer retries. They are typed in arrival order and acknowledged only when
// typed; a lock that outlasts the bound skips the waiting scans with one notice.
//
// A shared database that goes away while scanning (a server stopped, a connection the
// server dropped, a network share gone) types nothing for the scan that meets it. A
// dropped connection to a server that still answers is made again at once, and the scan
// is typed as if nothing had happened. Otherwise the scan waits, with every scan after it,
// while DatabasePath asks Retry/Cancel from the event loop (not from inside reception);
// the answer's database (the shared one again, or the local one after Cancel) is opened
// and the waiting scans are typed from it, in order, each acknowledged when typed.
//
// A scanner that goes away while scanning (unplugged, the machine asleep) does not switch
// scanning off: the port waits, disconnected, for the device to come back at the path it
// was opened on (its folder watched, and a slow retry timer for what a watch misses), and
// is opened again with the same settings. The half-received scan is dropped (and named in
// the notice); scans waiting for a locked database keep their place. Stopping ends the wait.
#pragma once

#include "core/AppError.h"
#include "scan/ScanFramer.h"
#include "scan/ScanHistory.h"
#include "scan/SerialPort.h"
#include "scan/TranslationLookup.h"
#include "scan/TrayStatus.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <optional>

class KeystrokeOutput;

// Whether scanning is on. The caption of the main window's Start/Stop button follows from it.
enum class ScanState { Off, On };

class ScanController : public QObject {
    Q_OBJECT
public:
    static inline const QString kStartCaption = QStringLiteral("&Start");
    static inline const QString kStopCaption = QStringLiteral("&Stop");
    // Scans kept while the database is locked: at most this many, for at most this long
    // without one of them being typed; then they are skipped.
    static constexpr int kMaxWaitingScans = 100;
    static constexpr int kMaxLockWaitMs = 30000;
    // How often a waiting scan tries the database again.
    static constexpr int kLockRetryMs = 100;
    // While the scanner is disconnected: how often the device is looked for besides the
    // watch of its folder, and how long it may be there but fail to open before that is
    // reported (a device that has just appeared may not be usable for a moment).
    static constexpr int kReconnectRetryMs = 1000;
    static constexpr int kReportReopenFailureMs = 2000;

    // `keys` receives every scan's keystroke string; it must outlive the controller.
    explicit ScanController(KeystrokeOutput& keys, QObject* parent = nullptr);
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
    bool isTableOpen() const { return m_lookup.isOpen(); }
    // The database the translation table was opened from (DatabasePath when scanning
    // started, or when the lost-connection question was answered).
    const QString& tableDatabase() const { return m_tableDatabase; }
    // The shared database went away and the lost-connection question is pending or shown.
    bool isDatabaseLost() const { return m_databaseLost; }

    SerialPort& MSComm1() { return m_port; }
    QTimer& Timer1() { return m_timer; }
    // Scanning's framer: its buffer and tick count (emptied whenever scanning starts).
    const ScanFramer& framer() const { return m_framer; }

    // Scans waiting for a lock on the database to clear, or for the answer to the
    // lost-connection question, oldest first.
    const QStringList& waitingScans() const { return m_waiting; }
    // Every scan typed or skipped in this run, newest first (bounded).
    ScanHistory& history() { return m_history; }
    // Changes the bound of the waiting scans (kMaxWaitingScans, kMaxLockWaitMs).
    void setWaitingBound(int maxScans, int maxWaitMs);

    // Scanning is on but the scanner's device went away: the port is closed and waits for
    // the device to come back. The tray shows TrayStatus::Disconnected meanwhile.
    bool isPortDisconnected() const { return m_disconnected; }
    // The port being waited for, as "Com Port#<n> (<device path>)"; empty when connected.
    QString disconnectedPort() const;
    // Changes the retry interval and the delay before a failing reopen is reported
    // (kReconnectRetryMs, kReportReopenFailureMs).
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

    // Types one completed scan and answers whether it was handed to the keystroke output
    // now. A failure (engine error, a key name the keystroke facility does not know) skips
    // the scan: nothing is typed, scanProblem tells why. A scan that meets a locked
    // database or a shared database gone away, or arrives while others wait, is kept
    // (false): it is typed and then acknowledged through the framer when its turn comes.
    // Used by reception.
    bool emitScan(const QString& scan);

    // Event handlers of MSComm1 and Timer1 (connected by the constructor).
    void MSComm1_OnComm();
    void Timer1_Timer();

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
    void onPortLost(const QString& message);
    void beginDisconnectedWait();
    void endDisconnectedWait() noexcept;
    void watchDeviceFolder();
    void tryReopen();
    void noteReopenFailure(const AppError& e);
    QString portLabel() const;

    enum class ScanOutcome { Typed, Skipped, Locked, DatabaseLost };
    ScanOutcome typeScan(const QString& scan);
    Translation translateReconnecting(const QString& scan, bool wedge);
    bool isSharedDatabaseGone(const AppError& e) const;
    void beginDatabaseLost();
    void askForLostDatabase();
    void keepWaiting(const QString& scan);
    void retryWaitingScans();
    void skipWaitingScans(const QString& why) noexcept;

    KeystrokeOutput& m_keys;
    SerialPort m_port;
    QTimer m_timer;
    TranslationLookup m_lookup;
    ScanFramer m_framer;
    QStringList m_waiting;
    ScanHistory m_history;
    QTimer m_retryTimer;
    QElapsedTimer m_waitingSince; // since the queue began or a waiting scan was last typed
    QString m_lockError;          // why the waiting scans wait, for the notice
    QString m_tableDatabase;      // the path or URI the translation table was opened from
    bool m_databaseLost = false;  // the lost-connection question is pending or shown
    int m_maxWaitingScans = kMaxWaitingScans;
    int m_maxLockWaitMs = kMaxLockWaitMs;
    ScanState m_state = ScanState::Off;
    TrayStatus m_trayStatus = TrayStatus::Scanning;
    bool m_switching = false; // a start or stop is running (a modal box may be up)
    // The port number last asked for, for the 8002 message when the port rejected it.
    std::optional<std::int16_t> m_requestedPort;

    QString m_device; // the path the port was last opened on
    bool m_disconnected = false;
    QFileSystemWatcher m_deviceWatch; // the device's folder, while disconnected
    QTimer m_reconnectTimer;
    int m_reportReopenFailureMs = kReportReopenFailureMs;
    QString m_reopenFailure;      // why the device, though there, did not open last time
    QElapsedTimer m_failingSince; // since that reason was first met
    QStringList m_reopenReported; // the reasons already told in this wait
};

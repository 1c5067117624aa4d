// The serial port the scanner is attached to, with the members the rest of the program
// relies on from the old communications control: CommPort, Settings, InBufferSize,
// RThreshold, PortOpen, InBufferCount, Input, Output and the receive event OnComm.
// Lives on the user-interface thread; every signal is raised there.
#pragma once

#include "scan/ScanPort.h"

#include "scan/PortSettings.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Looks a key up in transltr.ini: the value of the first line "key=value" with exactly
// that key, or nothing.
using PortIniLookup = std::function<std::optional<QString>(const QString& key)>;

// The device behind port number n: the value of "COM<n>" in transltr.ini when present,
// otherwise /dev/ttyS<n-1> (Linux) or COM<n> (Windows). A number outside 1..255 or an
// empty mapping throws AppError 8002. Whether the device exists is checked on opening.
QString portDeviceFor(int n, const PortIniLookup& lookup);
// The same with the transltr.ini of the data folder.
QString portDeviceFor(int n);

class SerialPort : public QObject, public ScanPort {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // Port number, 1..255. Anything else throws 8002 and keeps the old number; changing
    // it while the port is open throws 8005.
    std::int16_t CommPort() const override { return m_commPort; }
    void setCommPort(std::int16_t port);

    // Line settings text, "9600,N,8,1" by default. A malformed text throws 380 and keeps
    // the old one; on an open port the new settings apply at once (the device refusing
    // them throws 8015).
    QString Settings() const { return m_settingsText; }
    void setSettings(const QString& text);

    // Kept for callers that size the receive buffer; reception never drops bytes however
    // long a burst is. Values below 1 throw 380.
    std::int16_t InBufferSize() const { return m_inBufferSize; }
    void setInBufferSize(std::int16_t size);

    // 0: OnComm is never raised; 1 or more: raised when characters arrive. Negative
    // values throw 380.
    std::int16_t RThreshold() const { return m_rThreshold; }
    void setRThreshold(std::int16_t threshold);

    // Opening maps CommPort to its device and sets the line up. Failures: 8002 (number
    // without a device), 8005 (the port is open already or in use elsewhere), 70 (no
    // permission), ErrNo::kPortFailure 8015 (anything else, e.g. settings the device
    // refuses); every description names the device. Closing never fails.
    bool PortOpen() const;
    void setPortOpen(bool open);
    // Opens the port on `device` instead of the device its number maps to now: a scanner
    // that comes back is opened at the path it had, whatever transltr.ini says meanwhile.
    // Fails as opening does.
    void openOn(const QString& device);

    // Received characters waiting to be read; 0 when the port is closed.
    int InBufferCount() const override;
    // Takes every waiting character: one character per received byte (byte b becomes
    // QChar(b)), so NUL, control bytes and bytes above 127 come through unchanged. Empty
    // when the port is closed.
    QString Input() override;
    // Sends the low byte of each character at once. Throws 8018 when the port is closed.
    void setOutput(const QString& text) override;

    // The device that the port was opened on or would open (throws 8002 like opening).
    QString deviceName() const;

Q_SIGNALS:
    // Characters arrived (RThreshold above 0). Raised again for characters that arrive
    // while a handler is still busy with the previous ones.
    void OnComm();
    // The device went away while open (a USB scanner unplugged). The port is already
    // closed when this is raised; the message names the port.
    void portLost(const QString& message);

private:
    void applySettings(const PortSettings& s, const QString& text);
    void onReadyRead();
    void raiseOnComm();
    void onError(QSerialPort::SerialPortError error);
    void closeLostPort();
    [[noreturn]] void failOpen(const QString& device);

    QSerialPort m_port;
    std::int16_t m_commPort = 1;
    QString m_settingsText = QStringLiteral("9600,N,8,1");
    PortSettings m_settings;
    std::int16_t m_inBufferSize = 1024;
    std::int16_t m_rThreshold = 0;
    QString m_device;    // device of the open port
    bool m_lost = false; // the open port failed; closing is queued
    bool m_inOnComm = false;
    bool m_raiseQueued = false;
    quint64 m_bytesTaken = 0; // bytes handed out by Input(), for spotting new arrivals
};

// The scanner's serial port over QSerialPort, keeping the members and the behaviour the
// program relies on from the old communications control.
#include "scan/SerialPort.h"

#include "core/AppError.h"
#include "store/IniFile.h"

#include <QFileInfo>
#include <QMetaObject>

#include <climits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

QString portLabel(int n, const QString& device) {
    return QStringLiteral("Com Port#%1 (%2)").arg(n).arg(device);
}

} // namespace

QString portDeviceFor(int n, const PortIniLookup& lookup) {
    if (n < 1 || n > 255) {
        throw AppError(
            ErrNo::kInvalidPort,
            QStringLiteral("Invalid port number: %1 (port numbers go from 1 to 255)").arg(n));
    }
    const QString key = QStringLiteral("COM%1").arg(n);
    if (lookup) {
        if (const std::optional<QString> mapped = lookup(key)) {
            const QString device = mapped->trimmed();
            if (device.isEmpty()) {
                throw AppError(ErrNo::kInvalidPort,
                               QStringLiteral("Invalid port number: %1 in transltr.ini names no "
                                              "device")
                                   .arg(key));
            }
            return device;
        }
    }
#ifdef Q_OS_WIN
    return key;
#else
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

QString portDeviceFor(int n) {
    return portDeviceFor(n, [](const QString& key) {
        const QString path = iniFilePath();
        std::optional<QString> device = iniExactValue(path, key);
        if (!device && iniReadInPart(path)) {
            // The line may well be there, past the part read: the default device would be
            // a guess, and "not a valid port number" would blame the wrong thing.
            throw AppError(ErrNo::kPathFileAccessError,
                           QStringLiteral("%1 was read only in part: only its first %2 bytes "
                                          "are read, and they hold no %3= line. Move the %3= "
                                          "line to the start of the file.")
                               .arg(path)
                               .arg(kIniMaxBytes)
                               .arg(key));
        }
        return device;
    });
}

SerialPort::SerialPort(QObject* parent) : QObject(parent) {
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
}

SerialPort::~SerialPort() {
    // Closing may report errors of a dead device; nobody is left to hear them.
    m_port.disconnect(this);
    m_port.close();
}

void SerialPort::setCommPort(std::int16_t port) {
    if (PortOpen()) {
        throw AppError(ErrNo::kPortAlreadyOpen,
                       QStringLiteral("Port already open: the port number of %1 cannot change "
                                      "while it is open")
                           .arg(portLabel(m_commPort, m_device)));
    }
    if (port < 1 || port > 255) {
        throw AppError(
            ErrNo::kInvalidPort,
            QStringLiteral("Invalid port number: %1 (port numbers go from 1 to 255)").arg(port));
    }
    m_commPort = port;
}

void SerialPort::setSettings(const QString& text) {
    const PortSettings s = parsePortSettings(text);
    if (PortOpen()) {
        applySettings(s, text);
    }
    m_settings = s;
    m_settingsText = text;
}

void SerialPort::applySettings(const PortSettings& s, const QString& text) {
    // Before opening these only record the values; on an open port they reach the device.
    const bool ok = m_port.setBaudRate(s.baudRate) && m_port.setParity(s.parity) &&
                    m_port.setDataBits(s.dataBits) && m_port.setStopBits(s.stopBits) &&
                    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        throw AppError(ErrNo::kPortFailure,
                       QStringLiteral("%1 does not accept the settings \"%2\": %3")
                           .arg(portLabel(m_commPort, m_device), text, m_port.errorString()));
    }
}

void SerialPort::setInBufferSize(std::int16_t size) {
    if (size < 1) {
        throw AppError(ErrNo::kInvalidPropertyValue,
                       QStringLiteral("Invalid property value: receive buffer size %1").arg(size));
    }
    m_inBufferSize = size;
}

void SerialPort::setRThreshold(std::int16_t threshold) {
    if (threshold < 0) {
        throw AppError(
            ErrNo::kInvalidPropertyValue,
            QStringLiteral("Invalid property value: receive threshold %1").arg(threshold));
    }
    m_rThreshold = threshold;
}

bool SerialPort::PortOpen() const {
    return m_port.isOpen() && !m_lost;
}

QString SerialPort::deviceName() const {
    return PortOpen() ? m_device : portDeviceFor(m_commPort);
}

void SerialPort::setPortOpen(bool open) {
    if (!open) {
        m_port.close();
        m_lost = false;
        m_device.clear();
        return;
    }
    if (PortOpen()) {
        throw AppError(ErrNo::kPortAlreadyOpen,
                       QStringLiteral("Port already open: %1 is open already")
                           .arg(portLabel(m_commPort, m_device)));
    }
    if (m_lost) {
        setPortOpen(false);
    }
    openOn(portDeviceFor(m_commPort));
}

void SerialPort::openOn(const QString& device) {
    if (PortOpen()) {
        throw AppError(ErrNo::kPortAlreadyOpen,
                       QStringLiteral("Port already open: %1 is open already")
                           .arg(portLabel(m_commPort, m_device)));
    }
    if (m_lost) {
        setPortOpen(false);
    }
#ifdef Q_OS_UNIX
    if (!QFileInfo::exists(device)) {
        throw AppError(ErrNo::kInvalidPort, QStringLiteral("Invalid port number: %1 does not exist")
                                                .arg(portLabel(m_commPort, device)));
    }
#endif
    m_port.setPortName(device);
    m_device = device;
    try {
        applySettings(m_settings, m_settingsText);
    } catch (...) {
        m_device.clear();
        throw;
    }
    if (!m_port.open(QIODevice::ReadWrite)) {
        failOpen(device);
    }
#ifdef Q_OS_UNIX
    // QSerialPort's lock file keeps out programs that honour lock files; an advisory lock
    // on the device also keeps out (and detects) those that lock the device itself.
    if (::flock(static_cast<int>(m_port.handle()), LOCK_EX | LOCK_NB) != 0 &&
        errno == EWOULDBLOCK) {
        m_port.close();
        m_device.clear();
        throw AppError(ErrNo::kPortAlreadyOpen,
                       QStringLiteral("Port already open: %1 is already in use")
                           .arg(portLabel(m_commPort, device)));
    }
#endif
    m_lost = false;
}

void SerialPort::failOpen(const QString& device) {
    const QSerialPort::SerialPortError error = m_port.error();
    const QString reason = m_port.errorString();
    m_port.close();
    m_device.clear();
    const QString label = portLabel(m_commPort, device);
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        throw AppError(ErrNo::kInvalidPort,
                       QStringLiteral("Invalid port number: %1 does not exist").arg(label));
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
#ifdef Q_OS_UNIX
        // Qt reports both a lock held by another program and a device this user may not
        // use as a permission error; only the first is "already open".
        if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0) {
            throw AppError(
                ErrNo::kPermissionDenied,
                QStringLiteral("Permission denied: this user may not open %1").arg(label));
        }
#endif
        throw AppError(ErrNo::kPortAlreadyOpen,
                       QStringLiteral("Port already open: %1 is already in use").arg(label));
    case QSerialPort::UnsupportedOperationError:
        throw AppError(ErrNo::kPortFailure,
                       QStringLiteral("%1 does not accept the settings \"%2\": %3")
                           .arg(label, m_settingsText, reason));
    default:
        throw AppError(ErrNo::kPortFailure,
                       QStringLiteral("%1 could not be opened: %2").arg(label, reason));
    }
}

int SerialPort::InBufferCount() const {
    if (!PortOpen()) {
        return 0;
    }
    return static_cast<int>(std::min<qint64>(m_port.bytesAvailable(), INT_MAX));
}

QString SerialPort::Input() {
    if (!PortOpen()) {
        return {};
    }
    const QByteArray bytes = m_port.readAll();
    m_bytesTaken += static_cast<quint64>(bytes.size());
    return QString::fromLatin1(bytes);
}

void SerialPort::setOutput(const QString& text) {
    if (!PortOpen()) {
        throw AppError(ErrNo::kPortNotOpen,
                       QStringLiteral("Operation valid only when the port is open: Com Port#%1 is "
                                      "closed")
                           .arg(m_commPort));
    }
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    }
    if (m_port.write(bytes) != bytes.size()) {
        throw AppError(ErrNo::kPortFailure,
                       QStringLiteral("%1 could not send: %2")
                           .arg(portLabel(m_commPort, m_device), m_port.errorString()));
    }
    // Sent when the device can take it, on the next pass of the event loop. Forcing it out
    // at once (flush) fails with a write error when the device's output buffer is full (a
    // burst of scans faster than the line can carry the answers back), which would count as
    // an unplugged device. A device that is gone shows up as an error and portLost.
}

void SerialPort::onReadyRead() {
    if (m_rThreshold > 0 && !m_lost) {
        raiseOnComm();
    }
}

void SerialPort::raiseOnComm() {
    m_raiseQueued = false;
    if (m_inOnComm || m_rThreshold <= 0 || !PortOpen() || m_port.bytesAvailable() <= 0) {
        return;
    }
    // QSerialPort does not announce bytes that arrive while a handler of its readyRead is
    // still running (for example inside a nested event loop), so look after the handler
    // whether anything came that nobody took.
    const quint64 seen = m_bytesTaken + static_cast<quint64>(m_port.bytesAvailable());
    m_inOnComm = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inOnComm};
    Q_EMIT OnComm();
    const qint64 waiting = PortOpen() ? m_port.bytesAvailable() : 0;
    if (m_rThreshold > 0 && waiting > 0 && m_bytesTaken + static_cast<quint64>(waiting) > seen &&
        !m_raiseQueued) {
        m_raiseQueued = true;
        QMetaObject::invokeMethod(this, &SerialPort::raiseOnComm, Qt::QueuedConnection);
    }
}

void SerialPort::onError(QSerialPort::SerialPortError error) {
    if (!m_port.isOpen() || m_lost) {
        return;
    }
    // A vanished device keeps the descriptor readable and every read fails; close it from
    // the event loop rather than from inside QSerialPort's own notification.
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
        error == QSerialPort::WriteError) {
        m_lost = true;
        QMetaObject::invokeMethod(this, &SerialPort::closeLostPort, Qt::QueuedConnection);
    }
}

void SerialPort::closeLostPort() {
    if (!m_lost) {
        return; // closed or reopened meanwhile
    }
    const QString label = portLabel(m_commPort, m_device);
    m_port.close();
    m_lost = false;
    m_device.clear();
    Q_EMIT portLost(QStringLiteral("%1 was disconnected; the port has been closed.").arg(label));
}

// Port numbers, the devices they name, and adding a device's line to transltr.ini.
#include "scan/PortMap.h"

#include "core/AppError.h"
#include "scan/SerialPort.h"
#include "store/FileCase.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace {

// Ties port numbers to devices through the COM lines of one ini file, which is read again on every
// call, so no mapping is cached here. Paths are compared by the node they lead to, so a by-id link
// and its ttyUSB node count as one device. Adding a device first looks for a number it already
// has, then takes a free one and rewrites the file with one line more; the checks that can refuse
// the device or the file's size come before anything is written.
constexpr int kMaxPort = 255;

// canonicalFilePath is empty for a path that does not exist, so an unplugged device falls back to
// its cleaned text and can still match a mapping written the same way.
QString nodeOf(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

PortIniLookup lookupIn(const QString& iniPath) {
    // The path is captured by value, so the lookup stays valid after the caller's string is gone.
    return [iniPath](const QString& key) { return iniExactValue(iniPath, key); };
}

} // namespace

PortMeaning portMeaning(int n, const QString& iniPath) {
    PortMeaning m;
    m.mapped = iniExactValue(iniPath, QStringLiteral("COM%1").arg(n)).has_value();
    m.device = portDeviceFor(n, lookupIn(iniPath));
    // exists follows links: a by-id link whose node has gone counts as not there.
    m.exists = QFileInfo::exists(m.device);
    return m;
}

QList<SerialDevice> presentSerialDevices(const QString& devRoot) {
    QList<SerialDevice> found;
    QSet<QString> reached;
    const QDir byId(devRoot + QStringLiteral("/serial/by-id"));
    // Device nodes are not regular files; without QDir::System they would be left out of the
    // listing.
    for (const QFileInfo& link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = nodeOf(link.filePath());
        reached.insert(target);
        found.append({link.filePath(), target});
    }
    const QDir dev(devRoot);
    for (const QFileInfo& node :
         dev.entryInfoList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                           QDir::System | QDir::Files, QDir::Name)) {
        const QString target = nodeOf(node.filePath());
        // With a by-id link to ttyUSB0, only the link is offered; a ttyUSB1 without a link is
        // added under its own path.
        if (!reached.contains(target)) {
            found.append({node.filePath(), target});
        }
    }
    return found;
}

std::optional<int> mappedNumberOf(const QString& device, const QString& iniPath) {
    const QString node = nodeOf(device);
    // Counting upwards makes the lowest number win when several lines name the same device.
    for (int n = 1; n <= kMaxPort; ++n) {
        const std::optional<QString> mapped =
            iniExactValue(iniPath, QStringLiteral("COM%1").arg(n));
        // A line with a blank value names no device and is passed over.
        if (mapped && !mapped->trimmed().isEmpty() &&
            (mapped->trimmed() == device || nodeOf(mapped->trimmed()) == node)) {
            return n;
        }
    }
    return std::nullopt;
}

int mapDeviceToNumber(const QString& device, const QString& iniPath, const QString& devRoot) {
    // The line is read back up to its end and without blanks at either end: any other name
    // would come back as another device.
    if (device.trimmed().isEmpty() || device.trimmed() != device || device.contains(u'\r') ||
        device.contains(u'\n') || device.contains(QChar(0))) {
        throw AppError(ErrNo::kInvalidPort,
                       QStringLiteral("Invalid port number: the device \"%1\" cannot be named "
                                      "in transltr.ini (a device there is one line, without "
                                      "blanks at its start or end).")
                           .arg(device));
    }
    const QString path = FileExists(iniPath) ? resolveFileCase(iniPath) : iniPath;
    // A line beyond the head that the program reads would never be found.
    if (QFileInfo(path).size() > kIniMaxBytes - 1024) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Path/File access error: %1 is too large for a port line "
                                      "to be added")
                           .arg(path));
    }
    if (const std::optional<int> known = mappedNumberOf(device, iniPath)) {
        return *known;
    }
    int number = 0;
    // The loop ends at the first free number. With a COM1 line and an existing ttyS1, 1 is taken
    // by its line and 2 by its node, so 3 is chosen if it has neither a line nor a ttyS2.
    for (int n = 1; n <= kMaxPort && number == 0; ++n) {
        const bool hasLine = iniExactValue(iniPath, QStringLiteral("COM%1").arg(n)).has_value();
        const bool ownDevice = QFileInfo::exists(devRoot + QStringLiteral("/ttyS%1").arg(n - 1));
        if (!hasLine && !ownDevice) {
            number = n;
        }
    }
    if (number == 0) {
        throw AppError(ErrNo::kInvalidPort,
                       QStringLiteral("No port number from 1 to %1 is free for %2.")
                           .arg(kMaxPort)
                           .arg(device));
    }

    QByteArray content;
    if (QFileInfo::exists(path)) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            throw AppError(ErrNo::kPathFileAccessError,
                           QStringLiteral("Path/File access error: %1 cannot be read (%2)")
                               .arg(path, in.errorString()));
        }
        // The read is capped, and the size is checked again on what was really read: the whole
        // file is written back from this buffer, so a cut-off read would lose the tail.
        content = in.read(kIniMaxBytes);
        if (content.size() > kIniMaxBytes - 1024) {
            // A line beyond the head that the program reads would never be found.
            throw AppError(ErrNo::kPathFileAccessError,
                           QStringLiteral("Path/File access error: %1 is too large for a port "
                                          "line to be added")
                               .arg(path));
        }
    }
    // One CRLF anywhere is enough for the new line to end in CRLF.
    const QByteArray eol =
        content.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    // Without this, the new entry would be glued to an unfinished last line and spoil both.
    if (!content.isEmpty() && !content.endsWith('\n') && !content.endsWith('\r')) {
        content += eol;
    }
    // The device is filled in last, so a percent sign in its name is not taken for a placeholder.
    content += QStringLiteral("COM%1=%2").arg(number).arg(device).toUtf8() + eol;

    QSaveFile out(path);
    // QSaveFile writes to a temporary file and replaces the real one only in commit; a failed
    // open, a short write or a failed commit leaves the old file as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Path/File access error: %1 could not be written (%2)")
                           .arg(path, out.errorString()));
    }
    return number;
}

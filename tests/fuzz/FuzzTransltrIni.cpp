// transltr.ini as a person or another program left it: reading its keys never fails, and
// giving a device a number either refuses and leaves the file as it was, or adds one
// "COM<n>=" line that reads back as that device, every byte before it kept. The virtual
// scanner's own writer replaces or adds its line so that the program reads it back, every
// other byte kept. The input is the device's name up to the first NUL byte (without one, a
// fixed device), then the file.
#include "IniLine.h"
#include "core/AppError.h"
#include "scan/PortMap.h"
#include "scan/SerialPort.h"
#include "store/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::abort();
    }
    return f.readAll();
}

// The device node a path leads to, as the port map compares devices.
QString nodeOf(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::abort();
    }
}

// The virtual scanner's line for port 3 (a terminal's path, or the device when it could be
// one) written into the file.
void checkToolWriter(const QString& device, const QByteArray& before, const QString& ini) {
    const bool oneLine = !device.isEmpty() && device.trimmed() == device &&
                         !device.contains(u'\r') && !device.contains(u'\n');
    const QString path = oneLine ? device : QStringLiteral("/dev/pts/7");
    const std::string key = "COM3";
    const std::string line = key + "=" + path.toStdString();
    const std::string old = before.toStdString();
    std::size_t end = 0;
    const std::string written = virtual_scanner::withIniLine(old, key, line, &end);
    if (end < line.size() || written.compare(end - line.size(), line.size(), line) != 0) {
        std::abort();
    }
    // Around the line: the old bytes, with the old line in its place or an end of line
    // before it and after it.
    const std::size_t at = end - line.size();
    bool replaced = false;
    if (at < old.size()) {
        const std::size_t oldEnd = std::min(old.find_first_of("\r\n", at), old.size());
        replaced = written.compare(0, at, old, 0, at) == 0 &&
                   old.compare(at, key.size() + 1, key + "=") == 0 &&
                   written.compare(end, std::string::npos, old, oldEnd) == 0;
    }
    bool added = written.size() >= old.size() && written.compare(0, old.size(), old) == 0;
    if (added) {
        const std::string tail = written.substr(old.size());
        bool shaped = false;
        for (const char* const eol : {"\n", "\r\n", "\r"}) {
            shaped = shaped || tail == line + eol || tail == eol + line + eol;
        }
        added = shaped;
    }
    if (!replaced && !added) {
        std::abort();
    }
    if (end < virtual_scanner::kIniReadBytes) {
        writeFile(ini, QByteArray::fromStdString(written));
        if (iniExactValue(ini, QString::fromStdString(key)) != path) {
            std::abort(); // the program reads another line, or another device
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    static const QString dev = dir.filePath(QStringLiteral("dev")); // no ttyS<n> in it
    static const bool made = QDir().mkpath(dev);
    if (!dir.isValid() || !made) {
        std::abort();
    }
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype nul = input.indexOf('\0');
    const QString device =
        nul < 0 ? QStringLiteral("/dev/ttyACM0") : QString::fromUtf8(input.left(nul));
    const QByteArray before = nul < 0 ? input : input.mid(nul + 1);
    const QString ini = dir.filePath(QStringLiteral("transltr.ini"));
    checkToolWriter(device, before, ini);
    writeFile(ini, before);

    // Reading: whatever the bytes.
    readIniValueFrom(ini, QStringLiteral("Timeout"));
    for (const int n : {1, 2, 255}) {
        try {
            portMeaning(n, ini);
        } catch (const AppError&) {
            // a COM<n>= line that names no device
        }
    }
    const std::optional<int> known = mappedNumberOf(device, ini);

    // Writing.
    int number = 0;
    try {
        number = mapDeviceToNumber(device, ini, dev);
    } catch (const AppError&) {
        if (readAll(ini) != before) {
            std::abort(); // a refusal changes nothing
        }
        return 0;
    }
    const QByteArray after = readAll(ini);
    const QString key = QStringLiteral("COM%1").arg(number);
    const std::optional<QString> line = iniExactValue(ini, key);
    if (!line) {
        std::abort();
    }
    const QString opened =
        portDeviceFor(number, [&](const QString& k) { return iniExactValue(ini, k); });
    if (known) {
        // Already there: the same number, the file untouched, the same device (maybe by
        // another path to it).
        if (number != *known || after != before ||
            (opened != device && nodeOf(opened) != nodeOf(device))) {
            std::abort();
        }
        return 0;
    }
    if (*line != device || opened != device || !after.startsWith(before)) {
        std::abort();
    }
    // After the old bytes: a line end when the last line had none, the new line, its end.
    const QByteArray added = after.mid(before.size());
    const QByteArray text = key.toUtf8() + '=' + device.toUtf8();
    bool shaped = false;
    for (const QByteArray& eol : {QByteArray("\n"), QByteArray("\r\n")}) {
        shaped = shaped || added == text + eol || added == eol + text + eol;
    }
    if (!shaped) {
        std::abort();
    }
    return 0;
}

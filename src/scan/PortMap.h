// What a port number means on this machine and which serial devices are plugged in now,
// and giving such a device a number of its own: the "COM<n>=<device>" line of
// transltr.ini, the one place where a number is tied to a device. The number stays what
// the settings row stores; only the file learns the device.
#pragma once

#include <QList>
#include <QString>

#include <optional>

struct PortMeaning {
    QString device;      // the device the number opens
    bool mapped = false; // named by a COM<n>= line of transltr.ini
    bool exists = false; // the device is there now
};

// The device behind number n (as opening the port would choose it) and whether it is there.
// Throws AppError 8002 for a number outside 1..255 or an empty mapping.
PortMeaning portMeaning(int n, const QString& iniPath);

struct SerialDevice {
    QString path;   // as offered: the /dev/serial/by-id/ link when there is one
    QString target; // the device node it leads to
};

// The serial devices under `devRoot` now: every /dev/serial/by-id/ link, then ttyUSB* and
// ttyACM* nodes that no such link leads to. Sorted by path within each kind.
QList<SerialDevice> presentSerialDevices(const QString& devRoot = QStringLiteral("/dev"));

// The number whose COM<n>= line names `device` (or a path leading to the same node).
std::optional<int> mappedNumberOf(const QString& device, const QString& iniPath);

// The number for a device: the one already mapped to it, otherwise the lowest number that
// has no COM<n>= line and whose own /dev/ttyS<n-1> under `devRoot` does not exist (so no
// real port is hidden), whose line is then added to transltr.ini. The file is replaced as
// a whole or not at all, every other line kept byte for byte, its line ends followed.
// Throws AppError: 8002 when no number is free or the device's name cannot stand in such a
// line (a line break, blanks at its ends, an empty name), 75 when the file is too large to
// be read back or cannot be written.
int mapDeviceToNumber(const QString& device, const QString& iniPath,
                      const QString& devRoot = QStringLiteral("/dev"));

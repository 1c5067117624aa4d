// The serial line settings text ("9600,N,8,1": baud rate, parity, data bits, stop bits)
// and its meaning for the port.
#pragma once

#include <QSerialPort>
#include <QString>

struct PortSettings {
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    friend bool operator==(const PortSettings&, const PortSettings&) = default;
};

// Reads "baud,parity,data bits,stop bits": baud a positive whole number, parity one of
// N E O M S (either case), data bits 5 to 8, stop bits 1, 1.5 or 2. Blanks around a
// field are allowed. Anything else throws AppError ErrNo::kInvalidPropertyValue naming the text
// and the field at fault.
PortSettings parsePortSettings(const QString& text);

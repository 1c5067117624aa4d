// Parsing of the serial line settings text.
#include "scan/PortSettings.h"

#include "core/AppError.h"

#include <QStringList>

namespace {

// Turns a four-field text into serial port values, or throws. Each field has its own parser, which
// gets the trimmed field to judge and the whole text only to quote it in the error. All failures
// end in this one function; because it never returns, the parsers can close with a call to it
// instead of a return value.
[[noreturn]] void fail(const QString& text, const QString& why) {
    throw AppError(ErrNo::kInvalidPropertyValue,
                   QStringLiteral("Invalid property value: port settings \"%1\": %2 "
                                  "(expected baud,parity,data bits,stop bits, "
                                  "for example \"9600,N,8,1\")")
                       .arg(text, why));
}

qint32 parseBaud(const QString& text, const QString& field) {
    // Only plain digits: "+9600", "9600.0" or "0x2580" would be accepted by toInt's
    // relatives but are not a baud rate anyone typed on purpose.
    if (field.isEmpty() || field.size() > 9) {
        fail(text, QStringLiteral("the baud rate must be a whole number"));
    }
    for (const QChar c : field) {
        if (c < u'0' || c > u'9') {
            fail(text, QStringLiteral("the baud rate must be a whole number"));
        }
    }
    const qint32 baud = field.toInt();
    // Only digits get this far, so this catches zero, also when written as "000".
    if (baud <= 0) {
        fail(text, QStringLiteral("the baud rate must be greater than 0"));
    }
    return baud;
}

QSerialPort::Parity parseParity(const QString& text, const QString& field) {
    if (field.size() == 1) {
        // Upper-casing first lets "n" and "N" both mean no parity.
        switch (field.at(0).toUpper().unicode()) {
        case u'N':
            return QSerialPort::NoParity;
        case u'E':
            return QSerialPort::EvenParity;
        case u'O':
            return QSerialPort::OddParity;
        case u'M':
            return QSerialPort::MarkParity;
        case u'S':
            return QSerialPort::SpaceParity;
        default:
            break;
        }
    }
    fail(text, QStringLiteral("the parity must be N, E, O, M or S"));
}

QSerialPort::DataBits parseDataBits(const QString& text, const QString& field) {
    if (field == u"5") {
        return QSerialPort::Data5;
    }
    if (field == u"6") {
        return QSerialPort::Data6;
    }
    if (field == u"7") {
        return QSerialPort::Data7;
    }
    if (field == u"8") {
        return QSerialPort::Data8;
    }
    fail(text, QStringLiteral("the data bits must be 5, 6, 7 or 8"));
}

// The text is compared, not a number: "1.5" is accepted, but "1.50" and "2.0" are refused.
QSerialPort::StopBits parseStopBits(const QString& text, const QString& field) {
    if (field == u"1") {
        return QSerialPort::OneStop;
    }
    if (field == u"1.5") {
        return QSerialPort::OneAndHalfStop;
    }
    if (field == u"2") {
        return QSerialPort::TwoStop;
    }
    fail(text, QStringLiteral("the stop bits must be 1, 1.5 or 2"));
}

} // namespace

PortSettings parsePortSettings(const QString& text) {
    // split keeps empty fields: "9600,,8,1" still has four and fails at the parity, while a
    // trailing comma makes five and fails here.
    const QStringList fields = text.split(u',');
    if (fields.size() != 4) {
        fail(text, QStringLiteral("four fields separated by commas are needed"));
    }
    PortSettings s;
    // Fields are parsed from left to right, so with several wrong ones the error names the first.
    s.baudRate = parseBaud(text, fields[0].trimmed());
    s.parity = parseParity(text, fields[1].trimmed());
    s.dataBits = parseDataBits(text, fields[2].trimmed());
    s.stopBits = parseStopBits(text, fields[3].trimmed());
    return s;
}

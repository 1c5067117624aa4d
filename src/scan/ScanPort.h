// What the framer needs of a scanner's port: the characters waiting, taking them, sending
// the acknowledgement, and the port's number for messages. The serial port provides it;
// a fake provides it where no port can be opened (fuzzing the framing rules).
#pragma once

#include <QString>

#include <cstdint>

class ScanPort {
public:
    virtual ~ScanPort() = default;

    virtual int InBufferCount() const = 0;
    // Takes every waiting character (one per byte).
    virtual QString Input() = 0;
    virtual void setOutput(const QString& text) = 0;
    virtual std::int16_t CommPort() const = 0;
};

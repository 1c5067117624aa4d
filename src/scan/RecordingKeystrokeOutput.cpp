// Keeps keystroke strings instead of typing them.
#include "scan/RecordingKeystrokeOutput.h"

#include "keys/KeysError.h"
#include "keys/KeystrokeParser.h"

// Planned failures are raised before the string is parsed, and a string is kept only after passing
// both.
void RecordingKeystrokeOutput::failNext(int count, const QString& why) {
    m_failures = count;
    m_failWhy = why;
}

void RecordingKeystrokeOutput::send(const QString& keys) {
    if (m_failures != 0) {
        // A negative count is never lowered, so it keeps failing until failNext sets another.
        if (m_failures > 0) {
            --m_failures;
        }
        throw keystrokeError(m_failWhy);
    }
    try {
        (void)KeystrokeParser::parse(keys.toStdU32String());
    } catch (const KeysError& e) {
        throw keystrokeError(QString::fromUtf8(e.what()));
    }
    m_sent.append(keys);
}

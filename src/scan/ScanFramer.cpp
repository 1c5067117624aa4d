// Reception and framing of scans on the user-interface thread.
#include "scan/ScanFramer.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "scan/SerialPort.h"

#include <QTimer>

ScanFramer::ScanFramer(SerialPort& port, QTimer& timer, QObject* parent)
    : QObject(parent), m_port(port), m_timer(timer) {}

ScanFramer::Terminator ScanFramer::removeTerminator(QString& buffer) {
    if (buffer.size() >= 2 && buffer.endsWith(QLatin1String("\r\n"))) {
        buffer.chop(2);
        return Terminator::CrLf;
    }
    if (buffer.size() == 1 && buffer.at(0) == QLatin1Char('\t')) {
        buffer.clear();
        return Terminator::Tab;
    }
    return Terminator::None;
}

void ScanFramer::setTimerInterval(int ms) {
    if (ms <= 0) {
        m_timer.stop();
        m_timer.setInterval(0);
    } else {
        m_timer.start(ms); // restarts the countdown: the silence is counted from now
    }
}

void ScanFramer::onComm() {
    if (m_port.InBufferCount() == 0) {
        return;
    }
    const auto appendBatch = [&] {
        m_buffer += m_port.Input();
        if (m_hooks.batchAppended) {
            m_hooks.batchAppended();
        }
    };
    const auto removeFromBuffer = [&] {
        const Terminator t = removeTerminator(m_buffer);
        if (t != Terminator::None && m_hooks.terminatorRemoved) {
            m_hooks.terminatorRemoved(t);
        }
    };

    if (m_hooks.crlf && m_hooks.crlf()) {
        while (m_port.InBufferCount() > 0) {
            appendBatch();
            if (m_buffer.isEmpty() || !m_buffer.contains(QLatin1String("\r\n"))) {
                continue; // a partial scan waits for the next event
            }
            removeFromBuffer();
            finishScan();
        }
        return;
    }

    // Timeout framing: each batch restarts the count of silent ticks.
    while (m_port.InBufferCount() > 0) {
        appendBatch();
        if (!m_buffer.isEmpty()) {
            removeFromBuffer();
        }
        m_ticks = 0;
    }
    const int timeoutMs = appSettings().ScanTimeout;
    if (timeoutMs > 0) {
        m_waiting = true;
        setTimerInterval(timeoutMs);
        return;
    }
    m_waiting = false;
    setTimerInterval(0);
    finishScan();
}

void ScanFramer::onTick() {
    if (m_ticks < kTickLimit) {
        ++m_ticks;
    }
    if (!m_waiting) {
        return;
    }
    // Characters that arrived but whose receive event has not been handled yet belong to
    // this scan: the wait ends only on silence.
    if (m_port.InBufferCount() > 0) {
        onComm();
        return;
    }
    if (m_ticks >= kTickLimit) {
        m_waiting = false;
        setTimerInterval(0);
        finishScan();
    }
}

void ScanFramer::stopWaiting() {
    m_waiting = false;
    setTimerInterval(0);
}

void ScanFramer::reset() {
    stopWaiting();
    m_buffer.clear();
    m_ticks = 0;
}

void ScanFramer::finishScan() {
    // Taken out of the buffer first: whatever the handlers below do (even start a new
    // reception), this scan is emitted once.
    const QString scan = m_buffer;
    m_buffer.clear();
    if (scan.isEmpty()) {
        return; // nothing is typed and nothing acknowledged for an empty scan
    }
    if (m_hooks.emitScan && m_hooks.emitScan(scan)) {
        acknowledge();
    }
}

void ScanFramer::acknowledge() {
    if (!m_hooks.ack || !m_hooks.ack()) {
        return;
    }
    try {
        m_port.setOutput(QString(kAck));
    } catch (...) {
        if (m_hooks.ackFailed) {
            const AppError e = currentErrorAsAppError();
            m_hooks.ackFailed(
                QStringLiteral("The acknowledgement could not be sent to the scanner: %1")
                    .arg(e.description));
        }
    }
}

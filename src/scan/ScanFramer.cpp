// Reception and framing of scans on the user-interface thread.
#include "scan/ScanFramer.h"

#include "core/AppError.h"
#include "core/ErrorReport.h"
#include "scan/ScanPort.h"

#include <QStringList>
#include <QTimer>

#include <algorithm>

ScanFramer::ScanFramer(ScanPort& port, QTimer& timer, QObject* parent)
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
        // Every CR LF ends a scan, also several in one read (the scanner kept sending while
        // the program was busy); the unterminated rest waits for the next read. Only the
        // new characters are searched (and the CR that may close the old ones).
        while (m_port.InBufferCount() > 0) {
            if (m_discarding) {
                // Noise goes on: nothing is framed until the line falls silent.
                appendBatch();
                m_ticks = 0;
                if (m_buffer.size() > kMaxBufferChars) {
                    m_buffer.clear();
                }
                continue;
            }
            const qsizetype searchFrom = std::max<qsizetype>(0, m_buffer.size() - 1);
            appendBatch();
            QStringList scans;
            qsizetype start = 0;
            for (qsizetype end = m_buffer.indexOf(kCrLf, searchFrom); end >= 0;
                 end = m_buffer.indexOf(kCrLf, start)) {
                scans.append(m_buffer.mid(start, end - start));
                start = end + kCrLf.size();
            }
            if (!scans.isEmpty()) {
                // Taken out of the buffer before any is handed over, so that whatever the
                // handlers do, each scan is emitted once.
                m_buffer.remove(0, start);
                const quint64 generation = m_generation;
                for (const QString& scan : scans) {
                    if (m_hooks.terminatorRemoved) {
                        m_hooks.terminatorRemoved(Terminator::CrLf);
                    }
                    emitOne(scan);
                    if (generation != m_generation) {
                        return; // reception was reset by a handler: the rest is not wanted
                    }
                }
            }
            dropOverlongBuffer();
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
        dropOverlongBuffer();
    }
    const int timeoutMs = scanTimeoutMs();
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
    if (m_discarding && !m_waiting) {
        // CR LF framing after noise: the noise ends with a silence of ten ticks.
        if (m_port.InBufferCount() > 0) {
            onComm();
        } else if (m_ticks >= kTickLimit) {
            m_buffer.clear();
            m_discarding = false;
            setTimerInterval(0);
        }
        return;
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
    m_discarding = false;
    ++m_generation;
}

void ScanFramer::dropOverlongBuffer() {
    if (m_buffer.size() <= kMaxBufferChars) {
        return;
    }
    const qsizetype dropped = m_buffer.size();
    m_buffer.clear();
    if (m_discarding) {
        return; // told once for a whole stretch of noise
    }
    // Whatever follows until the line falls silent is the rest of the noise: it is dropped
    // too, so that no part of it is typed with the next real scan.
    m_discarding = true;
    m_ticks = 0;
    if (!m_waiting && m_hooks.crlf && m_hooks.crlf()) {
        const int timeoutMs = scanTimeoutMs();
        setTimerInterval(timeoutMs > 0 ? timeoutMs : kNoiseTickMs);
    }
    if (m_hooks.bufferDropped) {
        m_hooks.bufferDropped(
            QStringLiteral("Com Port#%1 received %2 characters without an end of scan; they "
                           "were dropped, and so is what follows until the line falls "
                           "silent. Check the port's line settings and the scanner's suffix.")
                .arg(m_port.CommPort())
                .arg(dropped));
    }
}

void ScanFramer::finishScan() {
    // Taken out of the buffer first: whatever the handlers below do (even start a new
    // reception), this scan is emitted once.
    const QString scan = m_buffer;
    m_buffer.clear();
    if (m_discarding) {
        m_discarding = false; // the silence that ends the noise
        return;
    }
    emitOne(scan);
}

void ScanFramer::emitOne(const QString& scan) {
    if (scan.isEmpty()) {
        return; // nothing is typed and nothing acknowledged for an empty scan
    }
    if (m_hooks.emitScan && m_hooks.emitScan(scan) == ScanAnswer::Typed) {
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

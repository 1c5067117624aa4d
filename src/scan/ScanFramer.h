// Framing the scanner's characters into scans: collects what the serial port received
// in the framer's own buffer and decides when a scan is complete, at each CR LF or after ten
// ticks of silence of the reception timer. A state machine on the timer (no nested event
// loop): after a batch in timeout framing the timer runs at AppSettings.ScanTimeout ms,
// each tick counts in the framer's own tick count, and the tenth tick without a new batch
// completes the scan. Used by scanning and by the scanner test, each with its own port,
// timer, buffer and tick count: two framers side by side never see each other's input.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class ScanPort;

// What became of a framed scan: typed now (the framer answers the scanner), deferred (kept;
// whoever keeps it has the framer answer once it is typed), or skipped (never answered).
enum class ScanAnswer { Typed, Deferred, Skipped };

class ScanFramer : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickLimit = 10;
    // An unfinished scan longer than this is noise (a wrong baud rate, a scanner without
    // suffix in CR LF framing) and is dropped, so that memory stays bounded.
    static constexpr qsizetype kMaxBufferChars = 64 * 1024;
    // The tick of the wait for silence after noise in CR LF framing, when no Timeout is set.
    static constexpr int kNoiseTickMs = 50;
    static inline const QChar kAck = QChar(0x06);
    static inline const QString kCrLf = QStringLiteral("\r\n");

    enum class Terminator { None, CrLf, Tab };

    struct Hooks {
        // Framing mode at this moment: true for CR LF framing, false for timeout framing.
        std::function<bool()> crlf;
        // Whether to acknowledge a scan at this moment.
        std::function<bool()> ack;
        // Optional: the silence (ms) that ends a scan in timeout framing; none or 0 makes
        // every batch a scan.
        std::function<int()> scanTimeoutMs;
        // Handles one completed, non-empty scan and answers what became of it; the
        // acknowledgement follows a scan typed now.
        std::function<ScanAnswer(const QString& scan)> emitScan;
        // Optional: new characters were appended to the buffer.
        std::function<void()> batchAppended;
        // Optional: a terminator was taken off the buffer.
        std::function<void(Terminator)> terminatorRemoved;
        // Optional: the acknowledgement could not be sent.
        std::function<void(const QString& message)> ackFailed;
        // Optional: more than kMaxBufferChars arrived without completing a scan; they and
        // whatever follows until ten ticks of silence are dropped (told once).
        std::function<void(const QString& message)> bufferDropped;
    };

    ScanFramer(ScanPort& port, QTimer& timer, QObject* parent = nullptr);

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // The port's receive event.
    void onComm();
    // A tick of the timer.
    void onTick();
    // Ends a wait in progress without emitting it: timer interval 0. The buffer is left
    // as it is (reset() empties it).
    void stopWaiting();
    bool isWaiting() const { return m_waiting; }
    // Dropping noise (see kMaxBufferChars) until the line falls silent.
    bool isDiscarding() const { return m_discarding; }
    // A fresh start (scanning starts): ends a wait in progress, empties the buffer and
    // zeroes the tick count. Nothing is emitted.
    void reset();
    // Answers the scanner for a scan typed later than its emitScan (the hook answered
    // Deferred): sends the acknowledgement byte when the ack hook says so.
    void acknowledge();

    // The characters received for the scan in progress (terminator not yet removed).
    const QString& buffer() const { return m_buffer; }
    // Silent ticks counted since the last batch, at most kTickLimit.
    int ticks() const { return m_ticks; }

    // Takes the terminator off a buffer: a final CR LF, or a buffer that is one TAB.
    static Terminator removeTerminator(QString& buffer);

private:
    void finishScan();
    void emitOne(const QString& scan);
    void dropOverlongBuffer();
    int scanTimeoutMs() const { return m_hooks.scanTimeoutMs ? m_hooks.scanTimeoutMs() : 0; }
    void setTimerInterval(int ms);

    ScanPort& m_port;
    QTimer& m_timer;
    Hooks m_hooks;
    QString m_buffer;
    int m_ticks = 0;
    bool m_discarding = false; // dropping noise until the line falls silent
    quint64 m_generation = 0;  // counts resets, so a scan loop notices one made by a handler
    bool m_waiting = false;
};

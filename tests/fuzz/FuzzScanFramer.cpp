// The framing rules under any input from a scanner, in both modes: in CR LF framing the
// scans are exactly the pieces between ends of scan, each emitted once and in order, and
// the rest waits in the buffer; in timeout framing the scans take the input in arrival
// order, none twice; every scan handed over gets one acknowledgement.
#include "scan/ScanFramer.h"
#include "scan/ScanPort.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <cstdlib>

namespace {

class FakePort : public ScanPort {
public:
    int InBufferCount() const override { return static_cast<int>(pending.size()); }
    QString Input() override {
        QString taken = pending;
        pending.clear();
        return taken;
    }
    void setOutput(const QString& text) override { sent += text; }
    std::int16_t CommPort() const override { return 1; }

    QString pending;
    QString sent;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_scan_framer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size < 1) {
        return 0;
    }
    const bool crlf = (data[0] & 1) != 0;
    const int timeoutMs = (data[0] & 2) != 0 ? 20 : 0;

    FakePort port;
    QTimer timer;
    ScanFramer framer(port, timer);
    QStringList scans;
    ScanFramer::Hooks hooks;
    hooks.crlf = [crlf] { return crlf; };
    hooks.scanTimeoutMs = [timeoutMs] { return timeoutMs; };
    hooks.ack = [] { return true; };
    hooks.emitScan = [&scans](const QString& scan) {
        scans.append(scan);
        return ScanAnswer::Typed;
    };
    framer.setHooks(hooks);

    // The rest is a script: 0xFF is a tick of the timer, any other byte b a batch of the
    // next b % 16 + 1 bytes.
    QString stream;
    for (std::size_t i = 1; i < size;) {
        const std::uint8_t op = data[i++];
        if (op == 0xFF) {
            framer.onTick();
            continue;
        }
        const std::size_t n = std::min<std::size_t>(op % 16 + 1, size - i);
        const QString batch =
            QString::fromLatin1(reinterpret_cast<const char*>(data + i), static_cast<qsizetype>(n));
        i += n;
        stream += batch;
        port.pending += batch;
        framer.onComm();
    }

    if (port.sent != QString(scans.size(), ScanFramer::kAck)) {
        std::abort();
    }
    if (stream.size() > ScanFramer::kMaxBufferChars) {
        return 0; // noise past the limit is dropped: the checks below do not hold for it
    }
    if (crlf) {
        QStringList pieces = stream.split(ScanFramer::kCrLf);
        const QString rest = pieces.takeLast();
        pieces.removeAll(QString());
        if (scans != pieces || framer.buffer() != rest) {
            std::abort();
        }
        return 0;
    }
    // Timeout framing takes a terminator off each batch, so a scan is the input in order
    // with some CR LF and TAB characters left out: a subsequence, and the scans one after
    // the other.
    qsizetype from = 0;
    for (const QString& scan : scans) {
        if (scan.isEmpty()) {
            std::abort();
        }
        for (const QChar c : scan) {
            from = stream.indexOf(c, from);
            if (from < 0) {
                std::abort();
            }
            ++from;
        }
    }
    return 0;
}

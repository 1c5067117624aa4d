// The framing rules on their own: which terminator comes off a buffer, the hooks the
// scanner test uses to show what the scanner appended, and two framers side by side.
#include "scan/ScanFramer.h"

#include "EventWait.h"
#include "PtyPair.h"
#include "TempProgramFolder.h"
#include "scan/SerialPort.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Terminator = ScanFramer::Terminator;

TEST(ScanFramerTest, RemovesOnlyAFinalCrLfOrALoneTab) {
    struct Case {
        QString buffer;
        Terminator removed;
        QString left;
    };
    const Case cases[] = {
        {"", Terminator::None, ""},
        {"\t", Terminator::Tab, ""},
        {"123\t", Terminator::None, "123\t"},
        {"\t\t", Terminator::None, "\t\t"},
        {"\r\n", Terminator::CrLf, ""},
        {"123\r\n", Terminator::CrLf, "123"},
        {"1\r\n2", Terminator::None, "1\r\n2"},
        {"1\r\n\r\n", Terminator::CrLf, "1\r\n"},
        {"\t\r\n", Terminator::CrLf, "\t"},
        {"123\r", Terminator::None, "123\r"},
        {"123\n", Terminator::None, "123\n"},
        {"123\n\r", Terminator::None, "123\n\r"},
    };
    for (const Case& c : cases) {
        QString buffer = c.buffer;
        EXPECT_EQ(ScanFramer::removeTerminator(buffer), c.removed) << c.buffer.toStdString();
        EXPECT_EQ(buffer, c.left) << c.buffer.toStdString();
    }
}

TEST(ScanFramerTest, HooksSeeEveryBatchAndTerminator) {
    TempProgramFolder folder;
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
    QFile ini(folder.filePath(QStringLiteral("transltr.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("COM5=" + pty.slavePath().toUtf8() + "\r\n");
    ini.close();

    SerialPort port;
    QTimer timer;
    ScanFramer framer(port, timer);
    QObject::connect(&port, &SerialPort::OnComm, &framer, &ScanFramer::onComm);
    QObject::connect(&timer, &QTimer::timeout, &framer, &ScanFramer::onTick);
    int batches = 0;
    QList<Terminator> removed;
    QStringList scans;
    ScanFramer::Hooks hooks;
    hooks.crlf = [] { return false; };
    hooks.ack = [] { return true; };
    hooks.scanTimeoutMs = [] { return 0; }; // every batch is a scan
    hooks.emitScan = [&](const QString& scan) {
        scans.append(scan);
        return scan != QStringLiteral("skip") ? ScanAnswer::Typed : ScanAnswer::Skipped;
    };
    hooks.batchAppended = [&] { ++batches; };
    hooks.terminatorRemoved = [&](Terminator t) { removed.append(t); };
    framer.setHooks(hooks);
    port.setCommPort(5);
    port.setRThreshold(1);
    port.setPortOpen(true);

    const auto waitForBatches = [&](int n) {
        QDeadlineTimer deadline(5000);
        while (batches < n && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            10);
        }
        return batches >= n;
    };
    const QByteArray sends[] = {"\t", "A1\r\n", "skip", "B2\t"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pty.write(sends[i]));
        ASSERT_TRUE(waitForBatches(i + 1));
    }
    EXPECT_EQ(removed, QList<Terminator>({Terminator::Tab, Terminator::CrLf}));
    EXPECT_EQ(scans, QStringList({"A1", "skip", "B2\t"}));
    // A skipped scan gets no answer; the two handed over get one each.
    EXPECT_EQ(pty.read(2), QByteArray("\x06\x06"));
    EXPECT_EQ(pty.readFor(100), QByteArray());
    EXPECT_TRUE(framer.buffer().isEmpty());
}

// One scanner's line: a pseudo-terminal, the port on its slave, a timer and a framer that
// records the scans it completes. The timer is not connected: the test ticks by hand.
struct Line {
    explicit Line(std::int16_t portNumber) : number(portNumber) {}

    void open() {
        ScanFramer::Hooks hooks;
        hooks.crlf = [this] { return crlf; };
        hooks.ack = [] { return false; };
        hooks.scanTimeoutMs = [this] { return timeoutMs; };
        hooks.emitScan = [this](const QString& scan) {
            scans.append(scan);
            return ScanAnswer::Typed;
        };
        hooks.batchAppended = [this] { ++batches; };
        hooks.bufferDropped = [this](const QString& message) { notices.append(message); };
        framer.setHooks(hooks);
        QObject::connect(&port, &SerialPort::OnComm, &framer, &ScanFramer::onComm);
        port.setCommPort(number);
        port.setRThreshold(1);
        port.setPortOpen(true);
    }

    // Writes one batch as the scanner would and waits until this framer has taken it.
    bool send(const QByteArray& bytes) {
        const int before = batches;
        return pty.write(bytes) &&
               waitUntil([&] { return batches > before && port.InBufferCount() == 0; });
    }

    std::int16_t number;
    PtyPair pty;
    SerialPort port;
    QTimer timer;
    ScanFramer framer{port, timer};
    bool crlf = true;
    int timeoutMs = 0; // the silence that ends a scan in timeout framing
    int batches = 0;
    QStringList scans;
    QStringList notices;
};

TEST(ScanFramerTest, TwoFramersSideBySideEachFrameTheirOwnScans) {
    TempProgramFolder folder;
    Line a(5);
    Line b(6);
    ASSERT_TRUE(a.pty.isOpen()) << a.pty.errorText().toStdString();
    ASSERT_TRUE(b.pty.isOpen()) << b.pty.errorText().toStdString();
    QFile ini(folder.filePath(QStringLiteral("transltr.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("COM5=" + a.pty.slavePath().toUtf8() + "\r\nCOM6=" + b.pty.slavePath().toUtf8() +
              "\r\n");
    ini.close();
    a.open();
    b.open();

    // CR LF framing, the two scanners' batches interleaved: each scan is one line's own.
    ASSERT_TRUE(a.send("A1"));
    ASSERT_TRUE(b.send("B1"));
    EXPECT_EQ(a.framer.buffer(), QStringLiteral("A1"));
    EXPECT_EQ(b.framer.buffer(), QStringLiteral("B1"));
    ASSERT_TRUE(a.send("A2\r\n"));
    ASSERT_TRUE(b.send("B2\r\n"));
    ASSERT_TRUE(b.send("B3"));
    ASSERT_TRUE(a.send("A3"));
    ASSERT_TRUE(b.send("\r\n"));
    ASSERT_TRUE(a.send("\r\n"));
    EXPECT_EQ(a.scans, QStringList({"A1A2", "A3"}));
    EXPECT_EQ(b.scans, QStringList({"B1B2", "B3"}));

    // Timeout framing: each framer counts its own silence. A batch on one line restarts
    // only that line's count.
    a.crlf = false;
    b.crlf = false;
    a.scans.clear();
    b.scans.clear();
    a.timeoutMs = 20;
    b.timeoutMs = 20;
    ASSERT_TRUE(a.send("A4"));
    for (int i = 0; i < 6; ++i) {
        a.framer.onTick();
    }
    ASSERT_TRUE(b.send("B4"));
    EXPECT_EQ(a.framer.ticks(), 6);
    EXPECT_EQ(b.framer.ticks(), 0);
    for (int i = 0; i < 4; ++i) {
        a.framer.onTick();
        b.framer.onTick();
    }
    EXPECT_EQ(a.scans, QStringList({"A4"})); // ten silent ticks
    EXPECT_TRUE(a.framer.buffer().isEmpty());
    EXPECT_TRUE(b.scans.isEmpty()); // four silent ticks: still waiting
    EXPECT_EQ(b.framer.buffer(), QStringLiteral("B4"));
    EXPECT_TRUE(b.framer.isWaiting());
    for (int i = 0; i < 6; ++i) {
        b.framer.onTick();
    }
    EXPECT_EQ(b.scans, QStringList({"B4"}));
    EXPECT_EQ(a.scans, QStringList({"A4"}));
}

TEST(ScanFramerTest, NoiseWithoutEndOfScanIsDroppedUntilTheLineFallsSilent) {
    TempProgramFolder folder;
    Line line(5);
    ASSERT_TRUE(line.pty.isOpen()) << line.pty.errorText().toStdString();
    QFile ini(folder.filePath(QStringLiteral("transltr.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("COM5=" + line.pty.slavePath().toUtf8() + "\r\n");
    ini.close();
    line.open();
    QObject::connect(&line.timer, &QTimer::timeout, &line.framer, &ScanFramer::onTick);
    line.timeoutMs = 0;

    // Three times the limit of noise, with an end of scan inside it: nothing of it is a scan.
    QByteArray noise(3 * ScanFramer::kMaxBufferChars, 'z');
    noise.insert(2 * ScanFramer::kMaxBufferChars, "\r\nY\r\n");
    ASSERT_TRUE(line.pty.write(noise));
    ASSERT_TRUE(waitUntil([&] {
        return !line.notices.isEmpty() && !line.framer.isDiscarding() &&
               line.port.InBufferCount() == 0;
    }));
    EXPECT_TRUE(line.scans.isEmpty());
    EXPECT_LE(line.framer.buffer().size(), ScanFramer::kMaxBufferChars);

    // After the silence the next scan is typed whole, and the noise was told once.
    ASSERT_TRUE(line.send("X\r\n"));
    EXPECT_EQ(line.scans, QStringList({"X"}));
    ASSERT_EQ(line.notices.size(), 1);
    EXPECT_TRUE(line.notices.first().startsWith(QStringLiteral("Com Port#5 received ")));
}

} // namespace

// The framing rules on their own: which terminator comes off a buffer, and the hooks the
// scanner test uses to show what the scanner appended.
#include "scan/ScanFramer.h"

#include "PtyPair.h"
#include "TempProgramFolder.h"
#include "core/AppSettings.h"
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
    hooks.emitScan = [&](const QString& scan) {
        scans.append(scan);
        return scan != QStringLiteral("skip");
    };
    hooks.batchAppended = [&] { ++batches; };
    hooks.terminatorRemoved = [&](Terminator t) { removed.append(t); };
    framer.setHooks(hooks);
    appSettings().ScanTimeout = 0; // every batch is a scan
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
    EXPECT_TRUE(appSettings().ScanBuffer.isEmpty());
}

} // namespace

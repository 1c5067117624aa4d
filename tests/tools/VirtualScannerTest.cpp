// orvane-virtual-scanner as a user runs it: the terminal it prints, the transltr.ini line it
// writes, scans arriving at a reader of that terminal (the program's own SerialPort or a
// plain open()) and the answers written back reported on its output.
#include "TempProgramFolder.h"
#include "scan/SerialPort.h"
#include "store/IniFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// ORVANE_BIN_DIR must be a string literal supplied by the build, because it is joined to the
// program's name at compile time. The tests therefore run the built executable as a separate
// process and see only its streams, exit code and files.
const QString kTool = QStringLiteral(ORVANE_BIN_DIR "/orvane-virtual-scanner");

// The tool running, with its first two lines (the terminal and the transltr.ini line) read.
class Tool {
public:
    // Returns only after the first two lines are in or the wait gave up. A tool that starts but
    // prints something else leaves path() empty while started() is true, which is why tests that
    // need the path check both.
    explicit Tool(const QStringList& args) {
        m_process.start(kTool, args);
        m_started = m_process.waitForStarted(10000);
        if (!m_started) {
            return;
        }
        const QByteArray head = readLines(2);
        const QList<QByteArray> lines = head.split('\n');
        // For "pty: /dev/pts/4\nCOM1=/dev/pts/4\n" the split gives three parts, the last one
        // empty; mid(5) drops the five characters "pty: " and leaves the bare path.
        if (lines.size() >= 2 && lines[0].startsWith("pty: ")) {
            m_path = QString::fromLocal8Bit(lines[0].mid(5));
            m_comLine = QString::fromLocal8Bit(lines[1]);
        }
    }
    // A failed ASSERT leaves a test before finish() is called, so the process may still be running
    // here. It is killed and waited for so that it does not outlive its test.
    ~Tool() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() const { return m_started; }
    QString path() const { return m_path; }
    QString comLine() const { return m_comLine; }
    QProcess& process() { return m_process; }

    // Hands bytes to its standard input now, not on the next turn of the event loop.
    bool send(const QByteArray& bytes) {
        return m_process.write(bytes) == bytes.size() && m_process.waitForBytesWritten(10000);
    }

    // Standard output until `count` more lines arrived (or the deadline passed).
    QByteArray readLines(int count, int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        // m_out may already hold lines from an earlier call; if there are enough of them the loop
        // is not entered and nothing is waited for.
        while (m_out.count('\n') < count && !deadline.hasExpired()) {
            // The program side sends from the event loop: let it run while waiting. That may
            // also take the tool's output into the process's buffer, so read it either way.
            QCoreApplication::processEvents();
            m_out += m_process.readAllStandardOutput();
            if (m_out.count('\n') >= count) {
                break;
            }
            // The wait is cut into slices of 20 ms so that processEvents() above gets its turn
            // again soon. One long wait would hold back the very bytes whose report is being
            // waited for.
            if (!m_process.waitForReadyRead(20)) {
                // A tool that has ended will print nothing more, so its last output is taken and
                // the loop stops early instead of running to the deadline.
                if (m_process.state() == QProcess::NotRunning) {
                    m_out += m_process.readAllStandardOutput();
                    break;
                }
                continue;
            }
            m_out += m_process.readAllStandardOutput();
        }
        // Finds the end of the last wanted line. With count 2 and "ack\nby" buffered, the first
        // newline moves end to 4, the second search fails and end becomes 6, so a caller that
        // timed out gets the partial text and its comparison shows what did arrive.
        qsizetype end = 0;
        for (int i = 0; i < count; ++i) {
            const qsizetype nl = m_out.indexOf('\n', end);
            if (nl < 0) {
                end = m_out.size();
                break;
            }
            end = nl + 1;
        }
        const QByteArray lines = m_out.left(end);
        // Lines beyond `count` stay buffered for the next call or for restOfOutput().
        m_out.remove(0, end);
        return lines;
    }

    // Waits for the end; the exit code, or -1 when it did not end normally.
    int finish(int timeoutMs = 20000) {
        // Closing the channel gives the tool the end of its input; a tool still reading lines
        // would otherwise not end and the wait below would run out.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(timeoutMs) ||
            m_process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        // Keeps the output that no readLines() call has taken, so restOfOutput() is complete only
        // after finish() has returned the exit code.
        m_out += m_process.readAllStandardOutput();
        return m_process.exitCode();
    }
    QByteArray restOfOutput() const { return m_out; }

private:
    QProcess m_process;
    bool m_started = false;
    QString m_path;
    QString m_comLine;
    QByteArray m_out;
};

// The terminal opened as a program that does not configure it would: plain open().
class PlainReader {
public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK
    // keeps a read without data from hanging the test. A failed open leaves -1, which callers
    // check through fd().
    explicit PlainReader(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~PlainReader() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int fd() const { return m_fd; }

    // Takes whatever each read delivers, so the result can be longer than `count`; surplus bytes
    // then make the caller's comparison fail instead of going unseen. A short result means that
    // the deadline passed.
    QByteArray read(qsizetype count, int timeoutMs = 10000) {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (m_fd >= 0 && got.size() < count && !deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            // A timeout (0) and an error (-1) are treated alike: try again until the deadline.
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            char buf[256];
            // A read without bytes is not an error here. After the tool has exited, its end of the
            // terminal is closed and reads bring nothing more, so the loop runs to its deadline
            // and returns what it has.
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, n);
            }
        }
        return got;
    }

    bool write(const QByteArray& bytes) {
        // A single write with no retry: a short count is reported as failure. The tests send only
        // a few bytes.
        return ::write(m_fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

private:
    int m_fd;
};

// Pumps the event loop between calls to Input() and joins the pieces, since a scan need not arrive
// whole. toLatin1() turns each character up to 0xff back into one byte.
QByteArray readSerial(SerialPort& port, qsizetype count, int timeoutMs = 10000) {
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    while (got.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        got += port.Input().toLatin1();
    }
    return got;
}

// The marker for a file that cannot be opened differs from an empty array, so a missing file is
// not mistaken for an empty one.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(VirtualScanner, PrintsAPseudoTerminalAndTheLineThatMakesItAPort) {
    // Covers the default of COM1 without an option, both spellings of the option ("--com 7" and
    // "--com=255") and the highest port number.
    for (const auto& [args, key] :
         {std::pair{QStringList{}, QStringLiteral("COM1")},
          std::pair{QStringList{QStringLiteral("--com"), QStringLiteral("7")},
                    QStringLiteral("COM7")},
          std::pair{QStringList{QStringLiteral("--com=255")}, QStringLiteral("COM255")}}) {
        Tool tool(args);
        ASSERT_TRUE(tool.started());
        ASSERT_FALSE(tool.path().isEmpty())
            << "no terminal printed for " << args.join(u' ').toStdString();
        EXPECT_EQ(tool.comLine(), key + u'=' + tool.path());
        PlainReader reader(tool.path());
        ASSERT_GE(reader.fd(), 0) << tool.path().toStdString();
        EXPECT_EQ(::isatty(reader.fd()), 1);
        // With nothing to send it ends with its input.
        EXPECT_EQ(tool.finish(), 0);
    }
}

TEST(VirtualScanner, WritesItsLineIntoTransltrIniKeepingTheOthers) {
    // Each case starts from `before` and must end as `after` byte for byte, so line ends, a BOM,
    // near-miss keys such as "COM30" or "com3" and a missing final newline all have to survive. A
    // new line takes the line end the file already uses, or LF in a new file.
    const struct {
        const char* name;
        QByteArray before; // "<missing>": no file yet
        QByteArray after;  // "P" stands for the terminal's path
    } cases[] = {
        {"new file", "<missing>", "COM3=P\n"},
        {"added with the file's CR LF", "Timeout=50\r\nCOM1=/dev/ttyUSB0\r\n",
         "Timeout=50\r\nCOM1=/dev/ttyUSB0\r\nCOM3=P\r\n"},
        {"last line without an end", "COM1=/dev/ttyS0", "COM1=/dev/ttyS0\nCOM3=P\n"},
        {"old line replaced in place", "A=1\r\nCOM3=/dev/old\r\nB=2", "A=1\r\nCOM3=P\r\nB=2"},
        {"only the exact key, only the first", "COM30=x\nCOM3 =y\ncom3=z\nCOM3=old\nCOM3=older\n",
         "COM30=x\nCOM3 =y\ncom3=z\nCOM3=P\nCOM3=older\n"},
        {"empty value replaced", "COM3=\r\n", "COM3=P\r\n"},
        {"old line after a BOM replaced",
         "\xEF\xBB\xBF"
         "COM3=/dev/old\nB=2\n",
         "\xEF\xBB\xBF"
         "COM3=P\nB=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString ini = dir.filePath(QStringLiteral("transltr.ini"));
        if (c.before != "<missing>") {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
            f.close();
            // Mode 0640 is unlike what a newly created file usually gets, so a file replaced
            // without carrying its permissions over would be noticed below.
            ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        }
        Tool tool({QStringLiteral("--com"), QStringLiteral("3"), QStringLiteral("--ini"), ini});
        ASSERT_TRUE(tool.started());
        ASSERT_FALSE(tool.path().isEmpty());
        EXPECT_EQ(tool.comLine(), QStringLiteral("COM3=") + tool.path());
        QByteArray expected = c.after;
        // Matches "=P" and not "P" alone, so only the value is filled in: "COM3=P\r\n" becomes
        // "COM3=/dev/pts/4\r\n".
        expected.replace("=P", "=" + QFile::encodeName(tool.path()));
        EXPECT_EQ(fileBytes(ini), expected);
        // The program finds the terminal under port 3 by its own rule.
        EXPECT_EQ(portDeviceFor(3, [&](const QString& key) { return iniExactValue(ini, key); }),
                  tool.path());
        // No temporary file is left beside it, and an existing file keeps its permissions.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("transltr.ini")});
        if (c.before != "<missing>") {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(ini).constData(), &st), 0);
            // The mask 07777 drops the file type bits and leaves the permissions.
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        EXPECT_EQ(tool.finish(), 0);
    }
}

TEST(VirtualScanner, ScansReachTheProgramsSerialPortAndItsAcknowledgementsAreReported) {
    TempProgramFolder folder;
    // The tool has to be up before the port is opened: the port is given only the number 3 and
    // reaches the terminal through the line written into this folder's transltr.ini.
    Tool tool({QStringLiteral("--com"), QStringLiteral("3"), QStringLiteral("--ini"),
               folder.filePath(QStringLiteral("transltr.ini"))});
    ASSERT_TRUE(tool.started());
    ASSERT_FALSE(tool.path().isEmpty());

    SerialPort port;
    port.setCommPort(3);
    port.setPortOpen(true);
    ASSERT_EQ(port.deviceName(), tool.path());
    ASSERT_TRUE(tool.send("SCAN\n"));
    EXPECT_EQ(readSerial(port, 6), "SCAN\r\n");

    port.setOutput(QStringLiteral("\x06"));
    EXPECT_EQ(tool.readLines(1), "ack\n");
    // Sends the bytes 06 41 0d ff 06. Each 06 is reported as its own "ack", and the run between
    // them becomes one "bytes:" line, in the order written.
    port.setOutput(QString(QChar(0x06)) + QStringLiteral("A\r") + QChar(0xff) + QChar(0x06));
    EXPECT_EQ(tool.readLines(3), "ack\nbytes: 41 0d ff\nack\n");

    // The program closes and reopens its port (scanning stopped and started): the line
    // stays up and the next scan arrives.
    port.setPortOpen(false);
    port.setPortOpen(true);
    ASSERT_TRUE(tool.send("0012345678905\r\n"));
    EXPECT_EQ(readSerial(port, 15), "0012345678905\r\n");
    port.setPortOpen(false);
    EXPECT_EQ(tool.finish(), 0);
    EXPECT_EQ(tool.restOfOutput(), "") << "nothing but the answers is reported";
}

TEST(VirtualScanner, TheLineIsRawForAReaderThatLeavesItAlone) {
    Tool tool({});
    ASSERT_TRUE(tool.started());
    PlainReader reader(tool.path());
    ASSERT_GE(reader.fd(), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(reader.fd(), &t), 0);
    // ICANON would hold bytes back until a line end, ECHO would send each scan back to the tool as
    // if it were an answer, and ISIG would turn some control bytes into signals.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // ICRNL would make the scan's CR LF arrive as two LFs, and IXON would swallow the flow control
    // bytes.
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON), 0u);
    // With OPOST a terminal may write LF as CR LF, and the answer below would then be reported as
    // 0d 0d 0a.
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    ASSERT_TRUE(tool.send("SCAN\n"));
    EXPECT_EQ(reader.read(6), "SCAN\r\n");
    ASSERT_TRUE(reader.write("\x06\r\n"));
    EXPECT_EQ(tool.readLines(2), "ack\nbytes: 0d 0a\n");
    EXPECT_EQ(tool.finish(), 0);
}

TEST(VirtualScanner, EachInputLineOrScanArgumentIsOneScan) {
    // In the second case "\n\r\nX\r\n\nY" holds three empty lines, which send nothing; X ends with
    // its CR LF and Y with the end of input. The byte case gives its lengths explicitly: seven
    // bytes go in and eight come out, because LF becomes CR LF.
    const struct {
        const char* name;
        QStringList args;
        QByteArray input;
        QByteArray arrives;
    } cases[] = {
        {"lines", {}, "A1\nB2\n", "A1\r\nB2\r\n"},
        {"empty lines skipped, CR LF input, last line without an end",
         {},
         "\n\r\nX\r\n\nY",
         "X\r\nY\r\n"},
        {"bytes as they are",
         {},
         QByteArray("\x01\xfe\x06 z\t\n", 7),
         QByteArray("\x01\xfe\x06 z\t\r\n", 8)},
        {"scan arguments, input ignored",
         {QStringLiteral("--scan"), QStringLiteral("ABC-77"), QStringLiteral("--scan=x y")},
         "IGNORED\n",
         "ABC-77\r\nx y\r\n"},
        {"no CR LF: bursts only",
         {QStringLiteral("--no-crlf"), QStringLiteral("--gap"), QStringLiteral("50")},
         "111\n222\n",
         "111222"},
        {"no CR LF with scan arguments",
         {QStringLiteral("--no-crlf"), QStringLiteral("--scan"), QStringLiteral("A"),
          QStringLiteral("--scan"), QStringLiteral("B")},
         "",
         "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tool tool(c.args);
        ASSERT_TRUE(tool.started());
        PlainReader reader(tool.path());
        ASSERT_GE(reader.fd(), 0);
        // An empty input skips send(), which would have no bytes to wait for.
        ASSERT_TRUE(c.input.isEmpty() || tool.send(c.input));
        // Closed before reading, because a last line without an end is complete only when the
        // input ends; otherwise the CR LF after "Y" would not come.
        tool.process().closeWriteChannel();
        EXPECT_EQ(reader.read(c.arrives.size()), c.arrives);
        EXPECT_EQ(tool.finish(), 0);
        // Nothing more than that was sent.
        EXPECT_EQ(reader.read(1, 200), "");
    }
}

TEST(VirtualScanner, ALineArrivingInPiecesIsOneScan) {
    Tool tool({});
    ASSERT_TRUE(tool.started());
    PlainReader reader(tool.path());
    ASSERT_GE(reader.fd(), 0);
    // The start of a line goes out at once; a CR at the end of a piece waits to see whether
    // an LF follows.
    ASSERT_TRUE(tool.send("AB"));
    EXPECT_EQ(reader.read(2), "AB");
    ASSERT_TRUE(tool.send("C\r"));
    EXPECT_EQ(reader.read(1), "C");
    // The LF completes the CR held back from the previous piece, giving "\r\n". D goes out, the
    // first CR is followed by another CR and so is plain data, and the second CR is held in its
    // turn until the LF sent next.
    ASSERT_TRUE(tool.send("\nD\r\r"));
    EXPECT_EQ(reader.read(4), "\r\nD\r");
    ASSERT_TRUE(tool.send("\n"));
    EXPECT_EQ(reader.read(2), "\r\n");
    EXPECT_EQ(tool.finish(), 0);
    EXPECT_EQ(reader.read(1, 200), "");
}

TEST(VirtualScanner, ScansSentBeforeThePortIsOpenedWaitForTheProgram) {
    Tool tool({QStringLiteral("--scan"), QStringLiteral("EARLY"), QStringLiteral("--wait=0")});
    ASSERT_TRUE(tool.started());
    // Opened only after the tool printed its lines and went on to send.
    PlainReader reader(tool.path());
    ASSERT_GE(reader.fd(), 0);
    // Seven bytes: the five letters and CR LF.
    EXPECT_EQ(reader.read(7), "EARLY\r\n");
    EXPECT_EQ(tool.finish(), 0);
}

TEST(VirtualScanner, BadArgumentsAreRefusedWithAReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("transltr.ini"));
    // `says` need only occur somewhere in the error output. The port numbers 0 and 256 lie just
    // outside the range, and the twenty nines exceed 64 bits, so an overflowing conversion must
    // not pass for a valid port.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{QStringLiteral("--com"), QStringLiteral("0")}, "--com needs a port number from 1 to 255"},
        {{QStringLiteral("--com"), QStringLiteral("256")}, "--com needs"},
        {{QStringLiteral("--com"), QStringLiteral("-3")}, "--com needs"},
        {{QStringLiteral("--com"), QStringLiteral(" 3")}, "--com needs"},
        {{QStringLiteral("--com"), QStringLiteral("99999999999999999999")}, "--com needs"},
        {{QStringLiteral("--com"), QString(300, u'7')}, "--com needs"},
        {{QStringLiteral("--com")}, "--com needs a value"},
        {{QStringLiteral("--com=1"), QStringLiteral("--com=2")}, "--com is given twice"},
        {{QStringLiteral("--ini"), ini}, "--ini needs --com"},
        {{QStringLiteral("--com"), QStringLiteral("3"), QStringLiteral("--ini=")},
         "--ini needs a file name"},
        {{QStringLiteral("--gap"), QStringLiteral("abc")}, "--gap needs a number of milliseconds"},
        {{QStringLiteral("--wait"), QStringLiteral("3600001")}, "--wait needs"},
        {{QStringLiteral("--delay"), QStringLiteral("1.5")}, "--delay needs"},
        {{QStringLiteral("--scan"), QString()}, "--scan needs a text"},
        {{QStringLiteral("--bogus")}, "unknown option --bogus"},
        {{QStringLiteral("SCAN")}, "unexpected argument 'SCAN'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        // Started directly and not through Tool, since no head lines are expected and the error
        // output is what matters.
        QProcess p;
        p.start(kTool, c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_EQ(p.readAllStandardOutput(), "") << "no terminal is made";
        EXPECT_TRUE(p.readAllStandardError().contains(c.says));
        // Holds for each case, including those that name the file, so arguments are checked before
        // anything is written.
        EXPECT_FALSE(QFile::exists(ini));
    }
}

TEST(VirtualScanner, AnIniThatCannotBeWrittenStopsItBeforeAnythingIsSent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // A file whose new line would lie past the head that the program reads.
    const QString big = dir.filePath(QStringLiteral("transltr.ini"));
    QByteArray comments;
    // Stops at the first whole line at or past 1 MiB: 28340 lines of 37 bytes, 1048580 bytes. None
    // of them sets COM3, so the new line would have to go after them all.
    while (comments.size() < (1 << 20)) {
        comments += "; a comment line that fills the file\n";
    }
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(comments);
    }
    for (const QString& ini : {dir.filePath(QStringLiteral("folder")),
                               dir.filePath(QStringLiteral("missing/transltr.ini")), big}) {
        SCOPED_TRACE(ini.toStdString());
        QProcess p;
        // "--scan X" gives the tool something to send, and the empty output below shows that it
        // stopped before even naming a terminal.
        p.start(kTool, {QStringLiteral("--com"), QStringLiteral("3"), QStringLiteral("--ini"), ini,
                        QStringLiteral("--scan"), QStringLiteral("X")});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_EQ(p.readAllStandardOutput(), "");
        EXPECT_TRUE(p.readAllStandardError().contains("cannot update"));
    }
    // Just the two entries made above remain: no temporary file was left behind and the folder
    // "missing" was not created.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("folder"), QStringLiteral("transltr.ini")}));
    EXPECT_EQ(fileBytes(big), comments);
}

} // namespace

// The scanner's serial port on a real pseudo-terminal: the test plays the scanner on the
// master side; transltr.ini in a temporary data folder maps a port number to the slave.
#include "scan/SerialPort.h"
#include "EventWait.h"
#include "ExpectAppError.h"
#include "PtyPair.h"
#include "core/AppError.h"
#include "scan/PortSettings.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <iterator>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// PortSettings, PortDevice and the ini lookup tests use other numbers freely; only the tests that
// open the pty depend on this one.
constexpr std::int16_t kPort = 7; // mapped to the pty slave in every fixture
constexpr uid_t kNobody = 65534;

// The line settings the open port put on the device, read through the port's own
// descriptor (the master of a pty keeps settings of its own; a second opening of the slave
// could be refused).
bool deviceTermios(const QString& device, termios* t) {
    // Each entry here is a symlink named after a descriptor number of this process, so a matching
    // name can go straight to tcgetattr. QDir::System is needed because the targets include device
    // files, which QDir::Files leaves out.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget() == device) {
            return ::tcgetattr(name.toInt(), t) == 0;
        }
    }
    return false;
}

QByteArray allByteValues() {
    QByteArray bytes;
    // The counter is an int because a one-byte counter would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b) {
        bytes.append(static_cast<char>(b));
    }
    return bytes;
}

// Runs `f` and returns the number of the AppError it threw, 0 when it threw none: for
// attempts where success is as legitimate an outcome as a failure. Where a failure is
// required, tests use expectAppError.
int errorNumberOf(const std::function<void()>& f) {
    // Only AppError is turned into a number; any other exception passes through to the caller.
    try {
        f();
    } catch (const AppError& e) {
        return e.number;
    }
    return 0;
}

// Gives each test a folder and a pty of its own, with transltr.ini already mapping kPort to the
// slave. TearDown runs before the members are destroyed, so the program folders stop pointing at
// m_dir before it is deleted.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a missing
        // folder or pty.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_pty.isOpen()) << m_pty.errorText().toStdString();
        // This line ends in CR LF while tests that rewrite the file end theirs in a bare LF, so
        // the lookup has to cope with both.
        writeIni("COM7=" + m_pty.slavePath().toUtf8() + "\r\n");
        setProgramFolders(m_dir.path(), m_dir.path());
    }
    void TearDown() override { setProgramFolders(QString(), QString()); }

    // Replaces the whole file, so a test that still needs COM7 must write that line again. The
    // file is closed on return and the next lookup sees the new text. A failed ASSERT leaves only
    // this helper, not the calling test.
    void writeIni(const QByteArray& text) {
        QFile f(m_dir.filePath(QStringLiteral("transltr.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Starts the port as starting scanning does.
    void open(SerialPort& port, std::int16_t threshold = 1,
              const QString& settings = QStringLiteral("9600,N,8,1")) {
        // The properties come before the opening because setCommPort is refused on an open port.
        // When the last step throws, the properties stay set, and a test can try again with
        // setPortOpen(true) alone.
        port.setSettings(settings);
        port.setCommPort(kPort);
        port.setInBufferSize(512);
        port.setRThreshold(threshold);
        port.setPortOpen(true);
    }

    QTemporaryDir m_dir;
    PtyPair m_pty;
};

TEST(PortSettingsTest, ReadsGoodTextsAndRejectsMalformedOnes) {
    struct Good {
        const char* text;
        PortSettings want;
    };
    // Together the rows cover the five parity letters in mixed case, data bits 5 to 8, the three
    // stop widths and blanks around the parts.
    const Good good[] = {
        {"9600,N,8,1", {9600, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop}},
        {"19200,e,7,2", {19200, QSerialPort::EvenParity, QSerialPort::Data7, QSerialPort::TwoStop}},
        {"1200,O,5,1.5",
         {1200, QSerialPort::OddParity, QSerialPort::Data5, QSerialPort::OneAndHalfStop}},
        {"115200,M,6,1",
         {115200, QSerialPort::MarkParity, QSerialPort::Data6, QSerialPort::OneStop}},
        {" 4800 , s , 8 , 1 ",
         {4800, QSerialPort::SpaceParity, QSerialPort::Data8, QSerialPort::OneStop}},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.text);
        EXPECT_EQ(parsePortSettings(QString::fromLatin1(g.text)), g.want);
    }

    // The list covers a wrong number of parts, a wrong separator and bad values in each position.
    // "1.0" is refused although it equals 1, so stop bits are matched as written, and 99999999999,
    // too big for 32 bits, has to fail and not wrap to some other speed.
    const char* const bad[] = {
        "",
        "9600",
        "9600,N,8",
        "9600,N,8,1,1",
        "9600,,8,1",
        "abc,N,8,1",
        "0,N,8,1",
        "-9600,N,8,1",
        "96.00,N,8,1",
        "9600,X,8,1",
        "9600,NN,8,1",
        "9600,N,9,1",
        "9600,N,4,1",
        "9600,N,8,3",
        "9600,N,8,1.0",
        "9600;N;8;1",
        "99999999999,N,8,1",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        const AppError e = expectAppError([&] { parsePortSettings(QString::fromLatin1(text)); });
        EXPECT_EQ(e.number, ErrNo::kInvalidPropertyValue);
        EXPECT_TRUE(e.description.contains(QString::fromLatin1(text)))
            << e.description.toStdString();
    }
}

TEST(PortDeviceTest, MapsNumbersThroughTheLookupOrTheDefaultDevice) {
    // The lookup can answer in three ways: a path for COM3, an entry without a path for COM4, and
    // nullopt for a key that is absent. Only the absent key may fall back to the default device;
    // the entry without a path is an error.
    const PortIniLookup lookup = [](const QString& key) -> std::optional<QString> {
        if (key == u"COM3") {
            return QStringLiteral("/dev/ttyUSB0");
        }
        if (key == u"COM4") {
            return QString();
        }
        return std::nullopt;
    };
    EXPECT_EQ(portDeviceFor(3, lookup), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(portDeviceFor(1, lookup), QStringLiteral("/dev/ttyS0"));
    // Port numbers count from 1 and the default devices from 0, so 255, the highest number
    // accepted, becomes ttyS254.
    EXPECT_EQ(portDeviceFor(255, lookup), QStringLiteral("/dev/ttyS254"));
    EXPECT_EQ(portDeviceFor(2, nullptr), QStringLiteral("/dev/ttyS1"));
    for (int n : {0, -1, 256, 32767}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(expectAppError([&] { portDeviceFor(n, lookup); }).number, ErrNo::kInvalidPort);
    }
    EXPECT_EQ(expectAppError([&] { portDeviceFor(4, lookup); }).number, ErrNo::kInvalidPort);
}

TEST_F(SerialPortTest, MapsThroughTransltrIniByExactKeyFirstLineWins) {
    // Three lines that nearly match come before the right one: a key in lower case, a longer
    // number, and a key with a blank before the equals sign. Of the two exact COM5 lines the first
    // must win.
    writeIni("com5=/dev/lower\nCOM15=/dev/fifteen\nCOM5 = /dev/blank\nCOM5=/dev/first\n"
             "COM5=/dev/second\n");
    EXPECT_EQ(portDeviceFor(5), QStringLiteral("/dev/first"));
    EXPECT_EQ(portDeviceFor(15), QStringLiteral("/dev/fifteen"));
    // COM1 is a prefix of COM15, so a lookup that compared only the start of the key would return
    // /dev/fifteen here.
    EXPECT_EQ(portDeviceFor(1), QStringLiteral("/dev/ttyS0"));
}

TEST_F(SerialPortTest, ALineBeyondTheReadPartOfTransltrIniIsReportedAsNotRead) {
    // The filler takes up the entire part that is read, so the COM5 line lies wholly beyond it.
    // Falling back to the default device would silently ignore the user's mapping, hence an error.
    // The second half shows that a file over the limit is no error in itself once the key has been
    // found.
    writeIni(QByteArray(kIniMaxBytes, '#') + "\nCOM5=/dev/late\n");
    const AppError e = expectAppError([&] { portDeviceFor(5); });
    EXPECT_EQ(e.number, ErrNo::kPathFileAccessError);
    for (const QString& part : {iniFilePath(), QString::number(kIniMaxBytes),
                                QStringLiteral("read only in part"), QStringLiteral("COM5=")}) {
        EXPECT_TRUE(e.description.contains(part)) << e.description.toStdString();
    }
    // A line in the part read is found as usual.
    writeIni("COM5=/dev/early\n" + QByteArray(kIniMaxBytes, '#'));
    EXPECT_EQ(portDeviceFor(5), QStringLiteral("/dev/early"));
}

TEST_F(SerialPortTest, OpensAndClosesAndCanOpenAgain) {
    SerialPort port;
    EXPECT_FALSE(port.PortOpen());
    open(port);
    EXPECT_TRUE(port.PortOpen());
    EXPECT_EQ(port.deviceName(), m_pty.slavePath());
    EXPECT_EQ(port.CommPort(), kPort);
    EXPECT_EQ(port.InBufferCount(), 0);

    port.setPortOpen(false);
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_EQ(port.Input(), QString());
    port.setPortOpen(false); // closing a closed port is harmless

    // The lock of the first opening is gone.
    port.setPortOpen(true);
    // Nothing was set again before this opening, so it relies on the port number surviving the
    // close.
    EXPECT_TRUE(port.PortOpen());
}

TEST_F(SerialPortTest, PropertiesRejectBadValuesAndKeepTheOldOnes) {
    SerialPort port;
    EXPECT_EQ(port.Settings(), QStringLiteral("9600,N,8,1"));
    port.setCommPort(kPort);
    // 256 still fits in an int16, so the cast keeps its value and the range check has to refuse
    // it.
    for (int n : {0, -1, 256}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(expectAppError([&] { port.setCommPort(static_cast<std::int16_t>(n)); }).number,
                  ErrNo::kInvalidPort);
        EXPECT_EQ(port.CommPort(), kPort);
    }
    // A valid value other than the default goes in first; otherwise a failed setter that fell back
    // to the default would go unnoticed.
    port.setSettings(QStringLiteral("19200,E,7,2"));
    EXPECT_EQ(expectAppError([&] { port.setSettings(QStringLiteral("19200,E,7")); }).number,
              ErrNo::kInvalidPropertyValue);
    EXPECT_EQ(port.Settings(), QStringLiteral("19200,E,7,2"));
    EXPECT_EQ(expectAppError([&] { port.setRThreshold(-1); }).number, ErrNo::kInvalidPropertyValue);
    EXPECT_EQ(expectAppError([&] { port.setInBufferSize(0); }).number,
              ErrNo::kInvalidPropertyValue);

    port.setPortOpen(true);
    // 2 is a valid number, so the refusal comes from the port being open. Settings, by contrast,
    // may change while it is open.
    const AppError e = expectAppError([&] { port.setCommPort(2); });
    EXPECT_EQ(e.number, ErrNo::kPortAlreadyOpen);
    EXPECT_TRUE(e.description.contains(m_pty.slavePath())) << e.description.toStdString();
    EXPECT_EQ(port.CommPort(), kPort);
    // Opening an open port is an error, unlike closing a closed one, and the failed attempt must
    // leave it open.
    EXPECT_EQ(expectAppError([&] { port.setPortOpen(true); }).number, ErrNo::kPortAlreadyOpen);
    EXPECT_TRUE(port.PortOpen());
}

TEST_F(SerialPortTest, LineSettingsReachTheDeviceAtOpenAndWhileOpen) {
    SerialPort port;
    open(port, 1, QStringLiteral("19200,E,7,2"));
    termios t{};
    ASSERT_TRUE(deviceTermios(m_pty.slavePath(), &t));
    // A pty always reports 8 data bits without parity, so only the speed and the stop
    // bits show here.
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);

    // Both the speed and the stop bits differ from the first pair, so a device still holding the
    // old settings fails the checks below.
    port.setSettings(QStringLiteral("2400,O,8,1"));
    ASSERT_TRUE(deviceTermios(m_pty.slavePath(), &t));
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(port.Settings(), QStringLiteral("2400,O,8,1"));
}

TEST_F(SerialPortTest, InvalidPortNumbersFailWith8002) {
    SerialPort port;
    // Accepted although no line maps COM8 yet: the setter checks only the range, and the device is
    // looked up at opening.
    port.setCommPort(8);
    writeIni("COM7=" + m_pty.slavePath().toUtf8() +
             "\nCOM8=" + m_dir.filePath(QStringLiteral("no-such-device")).toUtf8() + "\n");
    const AppError e = expectAppError([&] { port.setPortOpen(true); });
    EXPECT_EQ(e.number, ErrNo::kInvalidPort);
    EXPECT_TRUE(e.description.contains(QStringLiteral("no-such-device")))
        << e.description.toStdString();
    EXPECT_FALSE(port.PortOpen());

    // Port 99 has no line in the ini file and falls back to /dev/ttyS98. Where that device exists
    // the opening might succeed, so only this second half is skipped.
    if (QFileInfo::exists(QStringLiteral("/dev/ttyS98"))) {
        GTEST_SKIP() << "this machine has a /dev/ttyS98";
    }
    port.setCommPort(99);
    EXPECT_EQ(expectAppError([&] { port.setPortOpen(true); }).number, ErrNo::kInvalidPort);
    EXPECT_FALSE(port.PortOpen());
}

TEST_F(SerialPortTest, APortInUseFailsWith8005AndTheHolderKeepsWorking) {
    SerialPort first;
    open(first);
    int comms = 0;
    QObject::connect(&first, &SerialPort::OnComm, [&] { ++comms; });

    SerialPort second;
    // The holder is in this same process, so the port must also be refused to a second object of
    // one program, not just to other programs.
    const AppError e = expectAppError([&] { open(second); });
    EXPECT_EQ(e.number, ErrNo::kPortAlreadyOpen);
    EXPECT_TRUE(e.description.contains(m_pty.slavePath())) << e.description.toStdString();
    EXPECT_FALSE(second.PortOpen());

    ASSERT_TRUE(m_pty.write("x"));
    // The handler above only counts, so the byte stays in the buffer until Input takes it.
    ASSERT_TRUE(waitUntil([&] { return first.InBufferCount() == 1; }));
    EXPECT_EQ(first.Input(), QStringLiteral("x"));
    EXPECT_GE(comms, 1);

    // Once the holder lets go, the port can be had.
    first.setPortOpen(false);
    // The number and settings from the refused attempt are still in place, so opening is all that
    // is left to do.
    second.setPortOpen(true);
    EXPECT_TRUE(second.PortOpen());
}

TEST_F(SerialPortTest, ADeviceLockedByAnotherProgramFailsWith8005) {
    // An flock lock belongs to the open file description, not to the process. This separate
    // opening therefore conflicts with the port's own and can play the other program.
    const int other =
        ::open(QFile::encodeName(m_pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    SerialPort port;
    EXPECT_EQ(expectAppError([&] { open(port); }).number, ErrNo::kPortAlreadyOpen);
    EXPECT_FALSE(port.PortOpen());
    ::close(other);
    open(port);
    EXPECT_TRUE(port.PortOpen());
}

// Opens port kPort as an ordinary user would and returns the AppError number (0 when it
// opened). Root passes every exclusive-use flag and permission, so when the test runs as
// root the attempt is made in a child process that has given up root.
int openAsOrdinaryUser(QTemporaryDir& dir) {
    if (::geteuid() != 0) {
        SerialPort port;
        port.setCommPort(kPort);
        return errorNumberOf([&] { port.setPortOpen(true); });
    }
    // The child must still read transltr.ini.
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // An exit status carries only 8 bits, too few for arbitrary error numbers, so the child exits
    // with an index into this table and the parent maps it back. Exit code 1, for instance,
    // becomes known[1], kPortAlreadyOpen.
    const int known[] = {0, ErrNo::kPortAlreadyOpen, ErrNo::kPermissionDenied, ErrNo::kInvalidPort,
                         ErrNo::kPortFailure};
    const pid_t pid = ::fork();
    // The child leaves only through _exit: returning would run the rest of the test a second time
    // and let its copy of the fixture clean up the shared folder.
    if (pid == 0) {
        // The group has to change first, since a process that has given up the root user may no
        // longer change its group.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(100);
        }
        // -1 is not in the table, so an exception other than AppError leaves through exit code
        // 101.
        int number = -1;
        try {
            SerialPort port;
            port.setCommPort(kPort);
            number = errorNumberOf([&] { port.setPortOpen(true); });
        } catch (...) {
        }
        for (int i = 0; i < static_cast<int>(std::size(known)); ++i) {
            if (known[i] == number) {
                ::_exit(i);
            }
        }
        ::_exit(101);
    }
    int status = 0;
    // The pid is tested first because waitpid(-1) would wait for any child. A child ended by a
    // signal also gives -1.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    const int code = WEXITSTATUS(status);
    // Codes outside the table come back negated, such as -100 when root could not be given up, so
    // they match neither success nor an expected error.
    return code < static_cast<int>(std::size(known)) ? known[code] : -code;
}

TEST_F(SerialPortTest, ExclusiveUseMeansInUseButMissingPermissionDoesNot) {
    const QByteArray slave = QFile::encodeName(m_pty.slavePath());
    if (::geteuid() == 0) {
        // With the slave belonging to kNobody the child has permission to open it, which leaves
        // exclusive use as the only reason for the first refusal.
        ASSERT_EQ(::chown(slave.constData(), kNobody, kNobody), 0);
    }
    // Another program holds the device for exclusive use.
    const int other = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    EXPECT_EQ(openAsOrdinaryUser(m_dir), ErrNo::kPortAlreadyOpen);
    ::close(other);

    // Nobody holds it, but this user may not use it.
    ASSERT_EQ(::chmod(slave.constData(), 0), 0);
    // Mode 0 takes away the owner's rights too, so the user is refused even as owner of the slave.
    EXPECT_EQ(openAsOrdinaryUser(m_dir), ErrNo::kPermissionDenied);
}

TEST_F(SerialPortTest, InputGivesOneCharacterPerByteForEveryByteValue) {
    SerialPort port;
    open(port);
    QString received;
    QObject::connect(&port, &SerialPort::OnComm, [&] {
        // One OnComm may stand for many bytes, so the handler reads until the buffer is empty and
        // does not depend on how they were grouped.
        while (port.InBufferCount() > 0) {
            received += port.Input();
        }
    });
    // CR LF, NUL, DEL and the upper half must neither be translated nor dropped; the
    // line is raw once the port is open.
    const QByteArray sent = QByteArray("A\r\nB\n\rC\0D", 9) + allByteValues() + "\r\n";
    // 267 bytes go out: 9 spelled out, 256 values and a final CR LF. The 9 is passed explicitly
    // because the text contains a NUL, which would otherwise end it.
    ASSERT_TRUE(m_pty.write(sent));
    ASSERT_TRUE(waitUntil([&] { return received.size() >= sent.size(); }))
        << "got " << received.size() << " of " << sent.size();
    // The wait above ends as soon as enough has arrived; the extra time lets surplus characters
    // show up in the exact size check.
    runEvents(50);
    ASSERT_EQ(received.size(), sent.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would compare as negative numbers without the
        // cast.
        ASSERT_EQ(received.at(i).unicode(), static_cast<unsigned char>(sent.at(i))) << "at " << i;
    }
    EXPECT_EQ(received.left(3), QStringLiteral("A\r\n"));
}

TEST_F(SerialPortTest, ALongBurstArrivesCompleteAndInOrder) {
    SerialPort port;
    open(port); // InBufferSize 512
    QByteArray sent;
    for (int i = 0; i < 2000; ++i) {
        // i * 7 alone would repeat every 256 bytes and hide a lost or swapped block. Adding i /
        // 256 shifts each block by one: i = 0 gives 0, while i = 256 gives 1793 & 0xFF = 1.
        sent.append(static_cast<char>((i * 7 + i / 256) & 0xFF));
    }
    QByteArray received;
    QObject::connect(&port, &SerialPort::OnComm, [&] {
        while (port.InBufferCount() > 0) {
            received += port.Input().toLatin1();
        }
    });
    ASSERT_TRUE(m_pty.write(sent));
    ASSERT_TRUE(waitUntil([&] { return received.size() >= sent.size(); }))
        << "got " << received.size() << " of " << sent.size();
    runEvents(50);
    EXPECT_EQ(received, sent);
}

TEST_F(SerialPortTest, OnCommIsRaisedOnlyWithAThreshold) {
    SerialPort port;
    open(port, 0);
    int comms = 0;
    QObject::connect(&port, &SerialPort::OnComm, [&] { ++comms; });
    ASSERT_TRUE(m_pty.write("123"));
    // With threshold 0 there is no signal to wait for, but the bytes are still buffered and can be
    // polled.
    ASSERT_TRUE(waitUntil([&] { return port.InBufferCount() == 3; }));
    runEvents(50);
    EXPECT_EQ(comms, 0);
    EXPECT_EQ(port.Input(), QStringLiteral("123"));

    // The threshold may change while the port is open. The Input call above emptied the buffer, so
    // only "45" can come next.
    port.setRThreshold(1);
    ASSERT_TRUE(m_pty.write("45"));
    ASSERT_TRUE(waitUntil([&] { return comms > 0; }));
    EXPECT_EQ(port.Input(), QStringLiteral("45"));
}

TEST_F(SerialPortTest, CharactersArrivingDuringAHandlerRaiseOnCommAgain) {
    SerialPort port;
    open(port);
    QStringList batches;
    int comms = 0;
    QObject::connect(&port, &SerialPort::OnComm, [&] {
        // Counting comes first so that only the first call sends more; a second call, nested in
        // the event loop or later, just reads.
        ++comms;
        batches << port.Input();
        if (comms == 1) {
            // The scanner sends more while this handler still waits in an event loop;
            // the handler returns without looking again.
            ASSERT_TRUE(m_pty.write("second"));
            runEvents(100);
        }
    });
    ASSERT_TRUE(m_pty.write("first"));
    ASSERT_TRUE(waitUntil([&] { return comms >= 2; })) << "OnComm was not raised again";
    runEvents(50);
    EXPECT_EQ(batches, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    // A third call would mean OnComm was raised with nothing new to read.
    EXPECT_EQ(comms, 2);
}

TEST_F(SerialPortTest, OutputSendsTheLowByteOfEachCharacter) {
    SerialPort port;
    open(port);
    port.setOutput(QString(QChar(6)));
    EXPECT_EQ(m_pty.read(1), QByteArray("\x06"));
    // U+0141 goes out as 0x41, its upper byte dropped, and the NUL counts as a character like the
    // others, which makes four bytes: 41 00 0D 0A.
    port.setOutput(QString(QChar(0x0141)) + QChar(0) + QStringLiteral("\r\n"));
    EXPECT_EQ(m_pty.read(4), QByteArray("\x41\0\r\n", 4));
    // Nothing may follow, as it would if the line expanded LF to CR LF on output.
    EXPECT_EQ(m_pty.readFor(50), QByteArray());

    port.setPortOpen(false);
    EXPECT_EQ(expectAppError([&] { port.setOutput(QString(QChar(6))); }).number,
              ErrNo::kPortNotOpen);
}

TEST_F(SerialPortTest, UnpluggingClosesThePortAndReportsItOnce) {
    SerialPort port;
    open(port);
    QStringList lost;
    QObject::connect(&port, &SerialPort::portLost, [&](const QString& m) { lost << m; });
    QString received;
    QObject::connect(&port, &SerialPort::OnComm, [&] { received += port.Input(); });
    ASSERT_TRUE(m_pty.write("12"));
    ASSERT_TRUE(waitUntil([&] { return received == u"12"; }));

    // Closing the master hangs up the slave, which is how the port sees a device disappear.
    m_pty.closeMaster();
    ASSERT_TRUE(waitUntil([&] { return !lost.isEmpty(); })) << "the loss was not noticed";
    EXPECT_FALSE(port.PortOpen());
    // Further events run so that a second report of the same loss would be caught.
    runEvents(100);
    ASSERT_EQ(lost.size(), 1);
    EXPECT_TRUE(lost.first().contains(QStringLiteral("Com Port#7"))) << lost.first().toStdString();
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_EQ(expectAppError([&] { port.setOutput(QString(QChar(6))); }).number,
              ErrNo::kPortNotOpen);

    // A scanner plugged in again (here: a new pty on the same number) can be opened.
    PtyPair again;
    ASSERT_TRUE(again.isOpen());
    // The same port object opens the new slave without being told its path, so the mapping has to
    // be read afresh at each opening.
    writeIni("COM7=" + again.slavePath().toUtf8() + "\n");
    port.setPortOpen(true);
    ASSERT_TRUE(again.write("ok"));
    // The handler connected before the loss is still attached and appends to the earlier "12".
    ASSERT_TRUE(waitUntil([&] { return received == u"12ok"; })) << received.toStdString();
}

} // namespace

// Port numbers and devices on a made-up /dev in a temporary folder: what a number opens,
// which devices are offered, and giving a device a number in transltr.ini.
#include "scan/PortMap.h"

#include "ExpectAppError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets its own folder with a small dev tree and a path for transltr.ini. The file does
// not exist until a test writes it.
class PortMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("dev/serial/by-id")));
        for (const char* node : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM1"}) {
            touch(dev() + QLatin1Char('/') + QString::fromLatin1(node));
        }
        // The link target is relative and resolves from the link's own folder, so ../../ttyUSB0
        // under dev/serial/by-id leads to dev/ttyUSB0. ttyACM1 gets no link, which gives the tests
        // one device with a stable name and one without.
        ASSERT_TRUE(QFile::link(QStringLiteral("../../ttyUSB0"), byId()));
    }
    static void touch(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString dev() const { return dir.filePath(QStringLiteral("dev")); }
    QString byId() const { return dev() + QStringLiteral("/serial/by-id/usb-Scanner_42-if00"); }
    QString ini() const { return dir.filePath(QStringLiteral("transltr.ini")); }
    // Opening with WriteOnly empties the file first, so each call replaces the whole content. The
    // file is closed on return, before the code under test reads it.
    void writeIni(const QByteArray& bytes) {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readIni() {
        QFile f(ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(PortMapTest, OffersEachPluggedDeviceOnceByItsStableNameFirst) {
    const QList<SerialDevice> found = presentSerialDevices(dev());
    // Of the four nodes two are offered: ttyUSB0 through its link and ttyACM1 by its node, while
    // ttyS0 and ttyS1 are left out. The size is asserted because the next lines index the list.
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].path, byId());
    EXPECT_EQ(found[0].target, QFileInfo(dev() + QStringLiteral("/ttyUSB0")).canonicalFilePath());
    EXPECT_EQ(found[1].path, dev() + QStringLiteral("/ttyACM1"));
    EXPECT_TRUE(presentSerialDevices(dir.filePath(QStringLiteral("nothing"))).isEmpty());
}

TEST_F(PortMapTest, ANumberMeansItsIniLineOrItsOwnSerialDevice) {
    writeIni("Timeout=5\nCOM2=" + byId().toUtf8() + "\n");
    const PortMeaning two = portMeaning(2, ini());
    EXPECT_EQ(two.device, byId());
    EXPECT_TRUE(two.mapped);
    EXPECT_TRUE(two.exists);
    const PortMeaning three = portMeaning(3, ini());
    // Without a COM3 line the number falls back to the built-in port, counted from zero: 3 gives
    // ttyS2. This name is in the real /dev, so whether it exists is not checked.
    EXPECT_EQ(three.device, QStringLiteral("/dev/ttyS2"));
    EXPECT_FALSE(three.mapped);
    EXPECT_EQ(expectAppError([&] { portMeaning(0, ini()); }).number, ErrNo::kInvalidPort);
}

struct IniCase {
    const char* what;
    QByteArray before;
    QByteArray after; // with DEVICE in place of the device's path
    int number;
};

class PortMapIniTest : public PortMapTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(PortMapIniTest, ADeviceGetsTheLowestFreeNumberAndEveryOtherLineStays) {
    const IniCase& c = GetParam();
    // A null array means there is no file at all, which differs from an empty file.
    if (!c.before.isNull()) {
        writeIni(c.before);
    }
    const QString device = dev() + QStringLiteral("/ttyACM1");
    EXPECT_EQ(mapDeviceToNumber(device, ini(), dev()), c.number);
    QByteArray expected = c.after;
    expected.replace("DEVICE", device.toUtf8());
    EXPECT_EQ(readIni(), expected);
    // Asked again, the device keeps its number and the file is not touched.
    EXPECT_EQ(mapDeviceToNumber(device, ini(), dev()), c.number);
    EXPECT_EQ(readIni(), expected);
}

// CrLfKept: COM3 is taken by its line although ttyUSB9 does not exist, so the device gets 4, and
// the added line ends in CR LF like the others. NoFinalLineEnd: a line end goes in before the new
// line. NotAPortKey: COM30 and "COM3 " with a space do not count as COM3, so 3 is still free.
INSTANTIATE_TEST_SUITE_P(
    Files, PortMapIniTest,
    ::testing::Values(
        // ttyS0 and ttyS1 exist: numbers 1 and 2 open real ports and are not taken.
        IniCase{"NoFile", QByteArray(), "COM3=DEVICE\n", 3},
        IniCase{"CrLfKept", "Timeout=50\r\nCOM3=/dev/ttyUSB9\r\n",
                "Timeout=50\r\nCOM3=/dev/ttyUSB9\r\nCOM4=DEVICE\r\n", 4},
        IniCase{"NoFinalLineEnd", "; scanner\nTimeout=50", "; scanner\nTimeout=50\nCOM3=DEVICE\n",
                3},
        IniCase{"NotAPortKey", "COM30=/dev/x\nCOM3 =/dev/y\n",
                "COM30=/dev/x\nCOM3 =/dev/y\nCOM3=DEVICE\n", 3}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(PortMapTest, ALinkAndItsNodeAreTheSameDevice) {
    writeIni("COM9=" + byId().toUtf8() + "\n");
    // The file names the link and the question names the node, yet the answer is 9 and not the
    // free number 3.
    EXPECT_EQ(mapDeviceToNumber(dev() + QStringLiteral("/ttyUSB0"), ini(), dev()), 9);
    EXPECT_EQ(mappedNumberOf(byId(), ini()), 9);
    EXPECT_EQ(mappedNumberOf(dev() + QStringLiteral("/ttyACM1"), ini()), std::nullopt);
}

// The new line is read back as a line of its own: its device comes back as it was given,
// beside lines in another encoding, and a name that could not come back is refused.
TEST_F(PortMapTest, TheDeviceReadsBackAsGivenOrIsRefused) {
    // The byte E9 alone is not valid UTF-8, so converting the whole file to text and back would
    // damage this line.
    const QByteArray before = "; caf\xE9 au lait\nTimeout=50\n";
    const QString accented = dev() + QStringLiteral("/serial/by-id/usb-Caf\u00e9_Scanner");
    writeIni(before);
    const int n = mapDeviceToNumber(accented, ini(), dev());
    EXPECT_EQ(portMeaning(n, ini()).device, accented);
    EXPECT_EQ(mappedNumberOf(accented, ini()), n);

    writeIni(before);
    // A line feed would start a second line, here a COM9 entry of its own. The others have a
    // carriage return or white space at an end, the no-break space included, or hold no name at
    // all.
    for (const QString& refused :
         {QStringLiteral("/dev/ttyACM1\nCOM9=/dev/other"), QStringLiteral("/dev/ttyACM1\r"),
          QStringLiteral(" /dev/ttyACM1"), QStringLiteral("/dev/ttyACM1\u00a0"),
          QStringLiteral(" "), QString()}) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_EQ(expectAppError([&] { mapDeviceToNumber(refused, ini(), dev()); }).number,
                  ErrNo::kInvalidPort);
        EXPECT_EQ(readIni(), before);
    }
}

TEST_F(PortMapTest, AFileTooLargeToBeReadBackIsLeftAsItWas) {
    const QByteArray big(1 << 20, 'x');
    writeIni(big);
    const AppError e = expectAppError(
        [&] { mapDeviceToNumber(dev() + QStringLiteral("/ttyACM1"), ini(), dev()); });
    EXPECT_EQ(e.number, ErrNo::kPathFileAccessError);
    EXPECT_EQ(readIni(), big);
}

} // namespace

// Keys of transltr.ini: prefix lookup for ReadIniValue, exact lookup for port devices.
#include "store/IniFile.h"
#include "store/ProgramFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Pins down how transltr.ini is parsed by its two lookups: ReadIniValue takes the first line that
// starts with the key, iniExactValue needs the whole key before "=". SetUp points both program
// folders at a temporary directory, so iniFilePath() leads to the file that writeIni() replaces
// for each case. TearDown restores the saved override.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = programFolderOverride();
        setProgramFolders(m_dir.path(), m_dir.path());
    }
    void TearDown() override { setProgramFolders(m_saved.first, m_saved.second); }

    // With sparseSize the file is extended with zero bytes after the given text, which makes a
    // huge file cheap to create.
    void writeIni(const QByteArray& bytes, qint64 sparseSize = 0) {
        QFile f(iniFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
        if (sparseSize > 0) {
            ASSERT_TRUE(f.resize(sparseSize)); // zeros without using disk space
        }
    }

    QTemporaryDir m_dir;
    std::pair<QString, QString> m_saved;
};

TEST_F(IniFileTest, PathIsInDataFolder) {
    EXPECT_EQ(iniFilePath(), m_dir.path() + QStringLiteral("/transltr.ini"));
}

TEST_F(IniFileTest, ReadIniValuePrefixRule) {
    struct Case {
        QByteArray file;
        QString value;
    };
    const Case cases[] = {
        {"Timeout=50\r\n", "50"},
        {"Timeout = 50\r\n", " 50"}, // blanks around "=" stay in the value
        {"timeout=50\r\n", ""},      // case-sensitive
        {"TimeoutX=5\r\n", "5"},     // the key is a prefix
        {"Timeout=1\r\nTimeout=2\r\n", "1"},
        {"Other=1\nTimeout=7", "7"},
        {"Timeout\r\n", "Timeout"}, // no "=": the whole line
        {"Timeout=a=b\r\n", "a=b"},
        {"Timeout=\r\n", ""},
        {" Timeout=3\r\n", ""},
        {"\xEF\xBB\xBFTimeout=9\r\n", "9"},
        {"", ""},
        {QByteArray("\0\x01\xFF\xFE", 4), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        writeIni(c.file);
        EXPECT_EQ(ReadIniValue(QStringLiteral("Timeout")), c.value);
    }
}

TEST_F(IniFileTest, MissingFileGivesEmptyText) {
    // The prefix lookup gives the same empty text for a missing file and an empty value; the exact
    // lookup tells them apart through its optional.
    EXPECT_EQ(ReadIniValue(QStringLiteral("Timeout")), QString());
    EXPECT_FALSE(iniExactValue(iniFilePath(), QStringLiteral("COM1")).has_value());
}

TEST_F(IniFileTest, HugeOrBinaryFileReadsOnlyItsHead) {
    writeIni("Timeout=5\r\n", qint64(200) << 20);
    EXPECT_EQ(ReadIniValue(QStringLiteral("Timeout")), QStringLiteral("5"));
    writeIni(QByteArray(), qint64(200) << 20);
    EXPECT_EQ(ReadIniValue(QStringLiteral("Timeout")), QString());
    // A line cut at the end of the examined head does not count.
    const QByteArray filler = QByteArray(kIniMaxBytes - 11, '#') + "\r\n";
    // The filler line takes kIniMaxBytes - 9 bytes, so the head ends right after the nine
    // characters "Timeout=1". Accepting that cut line would return "1" instead of 123456.
    writeIni(filler + "Timeout=123456\r\nTimeout=1\r\n");
    EXPECT_EQ(ReadIniValue(QStringLiteral("Timeout")), QString());
}

TEST_F(IniFileTest, ExactKey) {
    // The first four lines each miss COM3 for one reason: longer key, blank before "=", other
    // case, no "=". The fifth matches, ahead of the later duplicate, and its value keeps the
    // second "=".
    writeIni("COM31=/dev/a\r\nCOM3 =/dev/b\r\ncom3=/dev/c\r\nCOM3\r\nCOM3=/dev/ttyUSB0=x\r\n"
             "COM3=/dev/second\r\nCOM4=\r\n");
    const QString ini = iniFilePath();
    EXPECT_EQ(iniExactValue(ini, QStringLiteral("COM3")), QStringLiteral("/dev/ttyUSB0=x"));
    // A key with nothing after "=" is present with an empty value, unlike COM5 below, which has no
    // value at all.
    EXPECT_EQ(iniExactValue(ini, QStringLiteral("COM4")), QString(""));
    EXPECT_FALSE(iniExactValue(ini, QStringLiteral("COM")).has_value());
    EXPECT_FALSE(iniExactValue(ini, QStringLiteral("COM5")).has_value());
}

} // namespace

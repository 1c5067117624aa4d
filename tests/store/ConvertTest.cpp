// Text to numbers: whole-number conversion, leading-number reading, the scan wait.
#include "store/Convert.h"
#include "ExpectAppError.h"
#include "core/AppError.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

constexpr int kOk = 0;

struct IntCase {
    QString text;
    int error; // kOk, ErrNo::kTypeMismatch or ErrNo::kOverflow
    int value;
};

TEST(ConvertTest, ToInt16) {
    const QString nines(500, u'9');
    const IntCase cases[] = {
        {"5", kOk, 5},
        {" 5 ", kOk, 5},
        {"\t-7\t", kOk, -7},
        {"+3", kOk, 3},
        {"2.5", kOk, 2},
        {"3.5", kOk, 4},
        {"-2.5", kOk, -2},
        {"-3.5", kOk, -4},
        {"0.5", kOk, 0},
        {"2.5000001", kOk, 3},
        {".5", kOk, 0},
        {"5.", kOk, 5},
        {"1e3", kOk, 1000},
        {"1.5E1", kOk, 15},
        {"2D2", kOk, 200},
        {"-0", kOk, 0},
        {"32767", kOk, 32767},
        {"-32768", kOk, -32768},
        {"32767.4", kOk, 32767},
        {"-32768.5", kOk, -32768}, // rounds to the even -32768
        {"1e-400", kOk, 0},
        {"0." + QString(400, u'0') + "1", kOk, 0},
        {"&HFF", kOk, 255},
        {"&hffff", kOk, -1},
        {"&H8000", kOk, -32768},
        {"&O17", kOk, 15},
        {"&HFFFFFFFF", kOk, -1},
        {"", ErrNo::kTypeMismatch, 0},
        {" ", ErrNo::kTypeMismatch, 0},
        {"x", ErrNo::kTypeMismatch, 0},
        {"1x", ErrNo::kTypeMismatch, 0},
        {"1 2", ErrNo::kTypeMismatch, 0},
        {"+", ErrNo::kTypeMismatch, 0},
        {".", ErrNo::kTypeMismatch, 0},
        {"e5", ErrNo::kTypeMismatch, 0},
        {"1e", ErrNo::kTypeMismatch, 0},
        {"1e+", ErrNo::kTypeMismatch, 0},
        {"--1", ErrNo::kTypeMismatch, 0},
        {"1,000", ErrNo::kTypeMismatch, 0},
        {"&H", ErrNo::kTypeMismatch, 0},
        {"&HG", ErrNo::kTypeMismatch, 0},
        {"&O8", ErrNo::kTypeMismatch, 0},
        {"&X1", ErrNo::kTypeMismatch, 0},
        {QStringLiteral("\u0663"), ErrNo::kTypeMismatch, 0}, // a digit of another script
        {"32768", ErrNo::kOverflow, 0},
        {"-32769", ErrNo::kOverflow, 0},
        {"32767.5", ErrNo::kOverflow, 0},
        {"99999999999999999999", ErrNo::kOverflow, 0},
        {nines, ErrNo::kOverflow, 0},
        {"-" + nines, ErrNo::kOverflow, 0},
        {"1e400", ErrNo::kOverflow, 0},
        {"1e99999999999999999999", ErrNo::kOverflow, 0},
        {"&H10000", ErrNo::kOverflow, 0},
        {"&HFFFFFFFFFFFFFFFFFFFF", ErrNo::kOverflow, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        try {
            const int value = toInt16(c.text);
            EXPECT_EQ(c.error, kOk);
            EXPECT_EQ(value, c.value);
        } catch (const AppError& e) {
            EXPECT_EQ(e.number, c.error);
            EXPECT_EQ(e.description,
                      c.error == ErrNo::kTypeMismatch ? "Type mismatch" : "Overflow");
        }
    }
}

TEST(ConvertTest, ValPrefix) {
    const std::pair<QString, double> cases[] = {
        {"50", 50}, {" 50", 50}, {"\t7", 7},   {"abc", 0},      {"", 0},
        {".", 0},   {"-", 0},    {"2.5", 2.5}, {"-3.5x", -3.5}, {"1.2.3", 1.2},
        {"1e3", 1}, {"+ 5", 0},  {"5 0", 5},   {".25", 0.25},   {"007", 7},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_DOUBLE_EQ(valPrefix(text), value) << text.toStdString();
    }
    EXPECT_TRUE(std::isinf(valPrefix(QString(400, u'9'))));
}

TEST(ConvertTest, ScanTimeoutFromIni) {
    QTemporaryDir dir;
    const auto saved = programFolderOverride();
    setProgramFolders(dir.path(), dir.path());
    EXPECT_EQ(scanTimeoutFromIni(), 0); // no transltr.ini

    const std::pair<QByteArray, std::optional<int>> cases[] = {
        // no value: Overflow
        {"Timeout=50\r\n", 50},
        {"Timeout = 50\r\n", 50},
        {"Timeout=abc\r\n", 0},
        {"Timeout=2.5\r\n", 2},
        {"Timeout=3.5\r\n", 4},
        {"timeout=50\r\n", 0},
        {"Timeout=20\r\nTimeout=30\r\n", 20},
        {"TimeoutX=5\r\n", 5},
        {"Timeout=-32768.5\r\n", -32768},
        {"Timeout=99999999999999999999\r\n", std::nullopt},
        {"Timeout=32768\r\n", std::nullopt},
    };
    for (const auto& [file, expected] : cases) {
        SCOPED_TRACE(file.toStdString());
        QFile f(iniFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
        f.close();
        if (!expected) {
            EXPECT_EQ(expectAppError([&] { scanTimeoutFromIni(); }).number, ErrNo::kOverflow);
        } else {
            EXPECT_EQ(scanTimeoutFromIni(), *expected);
        }
    }
    setProgramFolders(saved.first, saved.second);
}

} // namespace

// Line reading and encoding detection of text files.
#include "store/TextFile.h"
#include "ExpectAppError.h"
#include "core/AppError.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

class TextFileTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("t.txt")) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
    // Reads through the streaming reader and checks that its byte position ends at the
    // file's size and that the line count agrees.
    QStringList streamed(const QString& path) {
        TextLineReader reader(path);
        QStringList lines;
        QString line;
        while (reader.next(line)) {
            lines.append(line);
            EXPECT_LE(reader.position(), reader.size());
        }
        EXPECT_EQ(reader.position(), reader.size());
        EXPECT_EQ(countTextLines(path), lines.size());
        return lines;
    }
    QTemporaryDir m_dir;
};

struct LineCase {
    QByteArray bytes;
    QStringList lines;
    TextEncoding encoding;
};

TEST_F(TextFileTest, LinesAndEncodings) {
    using enum TextEncoding;
    const QString cafe = QStringLiteral("Caf\u00e9");
    const LineCase cases[] = {
        {"", {}, Utf8},
        {"a", {"a"}, Utf8},
        {"a\r\nb", {"a", "b"}, Utf8},
        {"a\rb\nc\r\n", {"a", "b", "c"}, Utf8},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}, Utf8},
        {"\n", {""}, Utf8},
        {"a\n\rb", {"a", "", "b"}, Utf8}, // LF CR is two terminators
        {QByteArray("a\0b", 3), {QStringView(u"a\0b", 3).toString()}, Utf8},
        {"Caf\xC3\xA9\r\n", {cafe}, Utf8},
        {"\xEF\xBB\xBFx\r\ny", {"x", "y"}, Utf8},
        {"\xEF\xBB\xBF", {}, Utf8}, // a BOM alone is no line
        {"\x80 \xE9\x81\x9F", {QStringLiteral("\u20ac \u00e9\u0081\u0178")}, Windows1252},
        // Each line is decoded by itself: a Windows-1252 line leaves the UTF-8 lines around
        // it alone, and a line with one bad byte is Windows-1252 as a whole.
        {"\xC3\xA9\n\xE9", {QStringLiteral("\u00e9"), QStringLiteral("\u00e9")}, Windows1252},
        {"\xE9t\xE9\r\nCaf\xC3\xA9\r\n\x80\rCaf\xC3\xA9 \xC3",
         {QStringLiteral("\u00e9t\u00e9"), cafe, QStringLiteral("\u20ac"),
          QStringLiteral("Caf\u00c3\u00a9 \u00c3")},
         Windows1252},
        {"\xC0\xAF", {QStringLiteral("\u00c0\u00af")}, Windows1252},           // overlong
        {"\xED\xA0\x80", {QStringLiteral("\u00ed\u00a0\u20ac")}, Windows1252}, // surrogate
        {"\xF4\x90\x80\x80", {QStringLiteral("\u00f4\u0090\u20ac\u20ac")}, Windows1252},
        {"a\xC3", {QStringLiteral("a\u00c3")}, Windows1252}, // ends inside a character
        // A BOM declares UTF-8 even when a broken sequence follows.
        {"\xEF\xBB\xBF\xE9x", {QStringLiteral("\ufffdx")}, Utf8},
        // Two files with byte order marks joined into one: the second mark is dropped too.
        {"\xEF\xBB\xBF"
         "a\r\xEF\xBB\xBF"
         "b\xEF\n",
         {"a", QStringLiteral("b\ufffd")},
         Utf8},
        {"a\n\xEF\xBB\xBF"
         "b",
         {"a", "b"},
         Utf8},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.bytes.toHex(' ').toStdString());
        const QString path = write(c.bytes);
        EXPECT_EQ(readTextLines(path), c.lines);
        EXPECT_EQ(streamed(path), c.lines);
        EXPECT_EQ(TextLineReader(path).encoding(), c.encoding);
    }
}

TEST_F(TextFileTest, DecodeText) {
    EXPECT_EQ(decodeText("\xEF\xBB\xBF\xE2\x82\xAC"), QStringLiteral("\u20ac"));
    EXPECT_EQ(decodeText("\x80"), QStringLiteral("\u20ac"));
    EXPECT_EQ(decodeText("\xE2\x82\xAC\r\n\x80\n\rb\xC3\xA9"),
              QStringLiteral("\u20ac\r\n\u20ac\n\rb\u00e9"));
    EXPECT_EQ(decodeText("\xEF\xBB\xBF\xE2\x82\xAC\n\x80"), QStringLiteral("\u20ac\n\ufffd"));
    EXPECT_EQ(decodeText("plain"), QStringLiteral("plain"));
    // A mark at the start of a later line is dropped, as the line reader drops it.
    EXPECT_EQ(decodeText("\xEF\xBB\xBFItem\tDesc\r\xEF\xBB\xBFItem\tDe\xEF\n"),
              QStringLiteral("Item\tDesc\rItem\tDe\ufffd\n"));
    EXPECT_EQ(decodeText("a\n\xEF\xBB\xBF"
                         "b"),
              QStringLiteral("a\nb"));
    // A last line of a mark alone is still a line (a fuzz finding).
    EXPECT_EQ(decodeText("\xE9\n\xEF\xBB\xBF"), QStringLiteral("\u00e9\n\n"));
    EXPECT_EQ(decodeText("\xEF\xBB\xBF"
                         "a\r\xEF\xBB\xBF\nb"),
              QStringLiteral("a\r\r\nb"));
    EXPECT_TRUE(decodeText(QByteArray()).isEmpty());
}

// The reader works in chunks of 1 MiB: terminators and characters split across chunks,
// and lines longer than a chunk, must come out whole.
TEST_F(TextFileTest, ChunkBoundaries) {
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray bytes(kChunk - 1, 'x');
    bytes += "\r\n"; // CR closes the first chunk, LF opens the second
    bytes += QByteArray(kChunk - 2, 'y');
    bytes += "\xC3\xA9"; // a character across the second boundary
    bytes += QByteArray(3 * kChunk, 'z') + "\r";
    const QStringList lines = streamed(write(bytes));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString(kChunk - 1, u'x'));
    EXPECT_EQ(lines[1].size(), (kChunk - 2) + 1 + 3 * kChunk);
    EXPECT_EQ(lines[1].at(kChunk - 2), QChar(0xE9));
    EXPECT_EQ(TextLineReader(write(bytes)).encoding(), TextEncoding::Utf8);
}

// Terminators are looked for eight bytes at a time: CR, LF, CR LF and LF CR at every offset
// of such a word, across words and across runs of words, against a byte-by-byte reading.
TEST_F(TextFileTest, TerminatorsAtEveryOffset) {
    QByteArray bytes;
    std::uint32_t seed = 12345;
    const char* const pieces[] = {"\r", "\n", "\r\n", "\n\r", "\r\r\n"};
    while (bytes.size() < 6000) {
        seed = seed * 1103515245u + 12345u;
        const int run = static_cast<int>((seed >> 16) % 19);
        bytes += QByteArray(run, 'a' + static_cast<char>(run));
        bytes += pieces[(seed >> 8) % 5];
    }
    bytes += "end";
    QStringList expected;
    QString current;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            expected << current;
            current.clear();
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
        } else {
            current += QLatin1Char(bytes[i]);
        }
    }
    expected << current;
    // Every start offset shifts the terminators against the word boundaries.
    for (int shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE(shift);
        QStringList shifted = expected;
        shifted.first().prepend(QString(shift, u'x'));
        EXPECT_EQ(streamed(write(QByteArray(shift, 'x') + bytes)), shifted);
    }
}

TEST_F(TextFileTest, PositionCountsTerminators) {
    const QString path = write("ab\r\nc\rd\n\xEF");
    TextLineReader reader(path);
    QString line;
    const qint64 expected[] = {4, 6, 8, 9};
    for (qint64 pos : expected) {
        ASSERT_TRUE(reader.next(line));
        EXPECT_EQ(reader.position(), pos);
    }
    EXPECT_FALSE(reader.next(line));
    EXPECT_EQ(reader.size(), 9);
}

TEST_F(TextFileTest, LongLinesAreCut) {
    QByteArray huge(3 << 20, 'q');
    const QString path = write("abcdefgh\r\nxy\n\xC3\xA9\xC3\xA9\n" + huge + "\nz" + huge);
    TextLineReader reader(path);
    reader.setMaxLineBytes(5);
    QString line;
    const std::pair<QString, bool> expected[] = {
        {QStringLiteral("abcde"), true},         {QStringLiteral("xy"), false},
        {QStringLiteral("\u00e9\u00e9"), false}, {QStringLiteral("qqqqq"), true},
        {QStringLiteral("zqqqq"), true},
    };
    for (const auto& [text, cut] : expected) {
        ASSERT_TRUE(reader.next(line));
        EXPECT_EQ(line, text);
        EXPECT_EQ(reader.lastLineCut(), cut);
    }
    EXPECT_FALSE(reader.next(line));
    EXPECT_EQ(reader.position(), reader.size());

    // A cut never splits a UTF-8 character.
    TextLineReader utf8(write("\xC3\xA9\xC3\xA9\xC3\xA9", QStringLiteral("u.txt")));
    utf8.setMaxLineBytes(3);
    ASSERT_TRUE(utf8.next(line));
    EXPECT_EQ(line, QStringLiteral("\u00e9"));
}

// A cut line is UTF-8 or Windows-1252 by all of its bytes, the skipped ones included, read
// chunk by chunk: a bad byte far behind the cut makes it Windows-1252, a character split
// between two chunks does not.
TEST_F(TextFileTest, ACutLineIsDecodedByTheWholeLine) {
    constexpr qsizetype kChunk = TextLineReader::kChunkBytes;
    const QByteArray split = "\xC3\xA9" + QByteArray(kChunk - 3, 'q') + "\xC3\xA9" +
                             QByteArray(kChunk, 'q') + "\xE2\x82\xAC";
    const std::pair<QByteArray, QString> cases[] = {
        {split, QStringLiteral("\u00e9q")},
        {split + "\xE9", QStringLiteral("\u00c3\u00a9q")},
        {split + "\xE2\x82", QStringLiteral("\u00c3\u00a9q")}, // ends inside a character
        {"\xC3\xA9\xC3\xA9\xE9", QStringLiteral("\u00c3\u00a9\u00c3")},
    };
    // Each line once as the last line of its file and once followed by a short line in
    // either encoding, which is read by its own bytes.
    for (const auto& [bytes, text] : cases) {
        for (const QByteArray& after :
             {QByteArray(), QByteArray("\r\n\xC3\xA9"), QByteArray("\r\n\xE9")}) {
            SCOPED_TRACE((bytes.right(4) + after).toHex(' ').toStdString());
            TextLineReader reader(write(bytes + after));
            reader.setMaxLineBytes(3);
            QString line;
            ASSERT_TRUE(reader.next(line));
            EXPECT_EQ(line, text);
            EXPECT_TRUE(reader.lastLineCut());
            if (!after.isEmpty()) {
                ASSERT_TRUE(reader.next(line));
                EXPECT_EQ(line, QStringLiteral("\u00e9"));
            }
            EXPECT_FALSE(reader.next(line));
            EXPECT_EQ(reader.position(), reader.size());
        }
    }
}

TEST_F(TextFileTest, PositionCountsATerminatorAcrossReadChunks) {
    // The CR LF after the first line starts one byte before, at, and after the end of the
    // first chunk the reader takes from the file.
    for (const qsizetype shift : {-1, 0, 1}) {
        SCOPED_TRACE(shift);
        const qsizetype first = TextLineReader::kChunkBytes - 1 + shift;
        const QString path = write(QByteArray(first, 'a') + "\r\nbb\r\ncc");
        TextLineReader reader(path);
        QString line;
        const qint64 ends[] = {first + 2, first + 6, first + 8};
        for (const qint64 end : ends) {
            ASSERT_TRUE(reader.next(line));
            EXPECT_EQ(reader.position(), end);
        }
        EXPECT_FALSE(reader.next(line));
    }
}

TEST_F(TextFileTest, OpenFailures) {
    const QString missing = m_dir.filePath(QStringLiteral("missing.txt"));
    {
        const AppError e = expectAppError([&] { readTextLines(missing); });
        EXPECT_EQ(e.number, ErrNo::kFileNotFound);
        EXPECT_EQ(e.description, QStringLiteral("File not found: ") + missing);
    }
    EXPECT_THROW(countTextLines(missing), AppError);
    // A folder or an endless device is refused instead of read.
    for (const QString& path : {m_dir.path(), QStringLiteral("/dev/zero")}) {
        {
            const AppError e = expectAppError([&] { TextLineReader reader(path); });
            EXPECT_EQ(e.number, ErrNo::kPathFileAccessError);
        }
    }
}

} // namespace

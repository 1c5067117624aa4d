// Text file reading: encoding detection, Windows-1252 decoding and a streaming line reader.
#include "store/TextFile.h"

#include "core/AppError.h"
#include "store/FileCase.h"

#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr qsizetype kChunkBytes = TextLineReader::kChunkBytes;

// Windows-1252 0x80-0x9F; the undefined bytes keep their own value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool hasUtf8Bom(const char* data, qsizetype size) {
    return size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF &&
           static_cast<unsigned char>(data[1]) == 0xBB &&
           static_cast<unsigned char>(data[2]) == 0xBF;
}

// Validates as much of the bytes as forms complete sequences. Returns the number of bytes
// validated; the rest (at most 3 bytes) is an unfinished sequence that may continue in
// the next chunk. Sets `invalid` on a malformed sequence.
qsizetype validateUtf8Prefix(const unsigned char* p, qsizetype n, bool& invalid) {
    qsizetype i = 0;
    while (i < n) {
        // Most export files are plain ASCII: test eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL) {
                break;
            }
            i += 8;
        }
        if (i >= n) {
            break;
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        qsizetype len;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) {
                lo = 0xA0; // overlong
            } else if (c == 0xED) {
                hi = 0x9F; // surrogates
            }
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) {
                lo = 0x90; // overlong
            } else if (c == 0xF4) {
                hi = 0x8F; // above U+10FFFF
            }
        } else {
            invalid = true;
            return i;
        }
        for (qsizetype k = 1; k < len; ++k) {
            if (i + k >= n) {
                return i; // unfinished: decided by the next chunk
            }
            const unsigned char cc = p[i + k];
            const unsigned char min = k == 1 ? lo : 0x80;
            const unsigned char max = k == 1 ? hi : 0xBF;
            if (cc < min || cc > max) {
                invalid = true;
                return i;
            }
        }
        i += len;
    }
    return i;
}

AppError openError(const QString& path) {
    if (!QFileInfo::exists(resolveFileCase(path))) {
        return AppError(ErrNo::kFileNotFound, QStringLiteral("File not found: ") + path);
    }
    return AppError(ErrNo::kPathFileAccessError, QStringLiteral("Path/File access error: ") + path);
}

AppError readError(const QString& path) {
    return AppError(ErrNo::kDeviceIoError, QStringLiteral("Device I/O error: ") + path);
}

// Opens a regular file for reading. Devices and pipes are refused: they can be endless.
void openForReading(QFile& file, const QString& path) {
    const QFileInfo info(resolveFileCase(path));
    if (!info.exists()) {
        throw openError(path);
    }
    file.setFileName(info.filePath());
    if (!info.isFile() || !file.open(QIODevice::ReadOnly) || file.isSequential()) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Path/File access error: ") + path);
    }
}

// Eight bytes at a time: a word with 0x80 in every byte equal to the byte `c` and 0 in every
// other byte (exact: no lane carries into the next).
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint64_t bytesEqual(std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ (kOnes * c);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Index of the first CR or LF in data[from, size), or size when there is none.
qsizetype findTerminator(const char* data, qsizetype from, qsizetype size) {
    qsizetype i = from;
    if constexpr (kLittleEndian) {
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            const std::uint64_t hits = bytesEqual(word, '\r') | bytesEqual(word, '\n');
            if (hits != 0) {
                return i + std::countr_zero(hits) / 8;
            }
        }
    }
    while (i < size && data[i] != '\r' && data[i] != '\n') {
        ++i;
    }
    return i;
}

// The number of line terminators in the bytes: every CR, and every LF that does not follow
// a CR. `before` is the byte before them ('\n' at the start of a file) and becomes their
// last byte.
qint64 countTerminators(const char* data, qsizetype size, char& before) {
    if (size == 0) {
        return 0;
    }
    qint64 count = 0;
    qsizetype i = 0;
    if constexpr (kLittleEndian) {
        // 0x80 in the lowest byte when the byte before the word is a CR.
        std::uint64_t crBefore = before == '\r' ? 0x80 : 0;
        while (i + 8 <= size) {
            // Byte lanes count up to 255 words before they are added up.
            std::uint64_t lanes = 0;
            const qsizetype blockEnd = std::min<qsizetype>(size, i + 8 * 255);
            for (; i + 8 <= blockEnd; i += 8) {
                std::uint64_t word;
                std::memcpy(&word, data + i, 8);
                const std::uint64_t cr = bytesEqual(word, '\r');
                const std::uint64_t lf = bytesEqual(word, '\n') & ~((cr << 8) | crBefore);
                lanes += (cr | lf) >> 7;
                crBefore = cr >> 56;
            }
            const std::uint64_t pairs =
                (lanes & 0x00FF00FF00FF00FFULL) + ((lanes >> 8) & 0x00FF00FF00FF00FFULL);
            count += static_cast<qint64>((pairs * 0x0001000100010001ULL) >> 48);
        }
        if (i > 0) {
            before = data[i - 1];
        }
    }
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == '\r' || (c == '\n' && before != '\r')) {
            ++count;
        }
        before = c;
    }
    return count;
}

// One line: UTF-8 when its bytes are valid UTF-8, otherwise Windows-1252.
QString decodeLineBytes(const char* data, qsizetype size) {
    if (isValidUtf8(data, size)) {
        return QString::fromUtf8(data, size);
    }
    return decodeWindows1252(data, size);
}

// The length of the bytes without an unfinished UTF-8 sequence at their end (what is left
// when a line that is valid UTF-8 is cut at an arbitrary byte).
qsizetype withoutUnfinishedSequence(const char* data, qsizetype size) {
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(data[size - back]);
        if ((c & 0xC0) == 0x80) {
            continue; // a continuation byte: look further back for its lead byte
        }
        const qsizetype len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return len > back ? size - back : size;
    }
    return size;
}

// What one pass over a file's bytes tells: its encoding and its number of lines.
struct FileScan {
    TextEncoding encoding = TextEncoding::Utf8;
    qint64 lines = 0;
};

// Reads the open file from its start to decide its encoding and count its lines, then
// rewinds it.
FileScan scanFile(QFile& file, const QString& path, qint64 size) {
    // Room for an unfinished UTF-8 sequence (at most 3 bytes) carried to the next chunk.
    QByteArray buffer(kChunkBytes + 4, Qt::Uninitialized);
    char* const base = buffer.data();
    qsizetype carry = 0;
    qint64 remaining = size;
    bool first = true;
    bool bom = false;
    bool invalid = false;
    bool any = false; // a byte after the BOM
    char last = '\n';
    qint64 lines = 0;
    while (remaining > 0) {
        const qsizetype want = static_cast<qsizetype>(std::min<qint64>(kChunkBytes, remaining));
        const qint64 got = file.read(base + carry, want);
        if (got < 0) {
            throw readError(path);
        }
        if (got == 0) {
            break; // the file shrank since it was opened
        }
        remaining -= got;
        const char* bytes = base + carry;
        qsizetype n = static_cast<qsizetype>(got);
        if (first) {
            first = false;
            // A BOM declares UTF-8: whatever follows is read as UTF-8. It is no line.
            bom = hasUtf8Bom(bytes, n);
            if (bom) {
                bytes += 3;
                n -= 3;
            }
        }
        if (n > 0) {
            any = true;
            lines += countTerminators(bytes, n, last);
        }
        if (!bom && !invalid) {
            const qsizetype filled = carry + static_cast<qsizetype>(got);
            const qsizetype done =
                validateUtf8Prefix(reinterpret_cast<const unsigned char*>(base), filled, invalid);
            carry = invalid ? 0 : filled - done;
            std::memmove(base, base + done, static_cast<std::size_t>(carry));
        }
    }
    if (carry > 0) {
        invalid = true; // the file ends inside a sequence
    }
    if (any && last != '\r' && last != '\n') {
        ++lines; // a final line without terminator
    }
    if (!file.seek(0)) {
        throw readError(path);
    }
    return {invalid ? TextEncoding::Windows1252 : TextEncoding::Utf8, lines};
}

} // namespace

bool isValidUtf8(const char* data, qsizetype size) {
    bool invalid = false;
    const qsizetype done =
        validateUtf8Prefix(reinterpret_cast<const unsigned char*>(data), size, invalid);
    return !invalid && done == size;
}

QString decodeWindows1252(const char* data, qsizetype size) {
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        out[i] = (c >= 0x80 && c < 0xA0) ? QChar(kCp1252High[c - 0x80]) : QChar(c);
    }
    return text;
}

QString decodeText(const QByteArray& bytes) {
    const char* const data = bytes.constData();
    const qsizetype size = bytes.size();
    // Line by line, as the line reader decodes them: each line is decoded on its own, so a
    // U+FEFF at the start of a line (two files with byte order marks joined into one) is
    // dropped there just as the first one is.
    const bool bom = hasUtf8Bom(data, size);
    QString text;
    text.reserve(size);
    qsizetype start = bom ? 3 : 0;
    while (start < size) {
        qsizetype end = findTerminator(data, start, size);
        const qsizetype before = text.size();
        text += bom ? QString::fromUtf8(data + start, end - start)
                    : decodeLineBytes(data + start, end - start);
        if (end > start && text.size() == before) {
            // A line of nothing but a byte order mark is still a line, as the line reader
            // counts it: an empty line, whose terminator must not join the one before it
            // into a CR LF pair.
            if (text.endsWith(u'\r') && (end == size || data[end] == '\n')) {
                text += u'\r';
            } else if (end == size) {
                text += u'\n';
            }
        }
        while (end < size && (data[end] == '\r' || data[end] == '\n')) {
            text += QLatin1Char(data[end++]);
        }
        start = end;
    }
    return text;
}

QStringList readTextLines(const QString& path) {
    TextLineReader reader(path);
    QStringList lines;
    QString line;
    while (reader.next(line)) {
        lines.append(line);
    }
    return lines;
}

qint64 countTextLines(const QString& path) {
    return TextLineReader(path).lineCount();
}

TextLineReader::TextLineReader(const QString& path) : m_path(path), m_file(path) {
    openForReading(m_file, path);
    m_size = m_file.size();
    const FileScan scan = scanFile(m_file, path, m_size);
    m_encoding = scan.encoding;
    m_lineCount = scan.lines;
    // A BOM is not part of the first line, but it is part of the bytes consumed.
    char head[3];
    const qint64 got = m_file.peek(head, 3);
    if (got == 3 && hasUtf8Bom(head, 3)) {
        m_file.skip(3);
        m_position = 3;
        m_bom = true;
    }
}

bool TextLineReader::fill() {
    if (m_eof) {
        return false;
    }
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + kChunkBytes);
    const qint64 got = m_file.read(m_buffer.data() + old, kChunkBytes);
    if (got < 0) {
        m_buffer.resize(old);
        throw readError(m_path);
    }
    m_buffer.resize(old + static_cast<qsizetype>(got));
    if (got == 0) {
        m_eof = true;
        return false;
    }
    return true;
}

QString TextLineReader::decodeCut(const QByteArray& kept, bool utf8) const {
    if (utf8) {
        // Never split a character.
        return QString::fromUtf8(kept.constData(),
                                 withoutUnfinishedSequence(kept.constData(), kept.size()));
    }
    return decodeWindows1252(kept.constData(), kept.size());
}

QString TextLineReader::decodeLine(const char* data, qsizetype size) const {
    if (m_bom) {
        return QString::fromUtf8(data, size);
    }
    return decodeLineBytes(data, size);
}

bool TextLineReader::next(QString& line) {
    m_lastLineCut = false;
    qsizetype scanned = 0; // bytes after m_start already known to hold no terminator
    qsizetype skipped = 0; // bytes of a cut line dropped from the buffer
    bool cutting = false;
    QByteArray kept;          // the start of a cut line, which is what it returns
    bool keptInvalid = false; // the cut line is known not to be valid UTF-8
    // Checks more bytes of a cut line (from its first byte on, then what follows); returns
    // how many were checked, which leaves at most an unfinished character unchecked.
    const auto checkCut = [&](const char* data, qsizetype size) {
        if (keptInvalid) {
            return size;
        }
        const qsizetype done =
            validateUtf8Prefix(reinterpret_cast<const unsigned char*>(data), size, keptInvalid);
        return keptInvalid ? size : done;
    };
    // The line whose bytes (after those of a cut line already dropped) end here.
    const auto finish = [&](const char* data, qsizetype size) {
        if (!cutting && m_maxLineBytes > 0 && size > m_maxLineBytes) {
            kept = QByteArray(data, m_maxLineBytes);
            cutting = true;
        }
        if (!cutting) {
            line = decodeLine(data, size);
            return;
        }
        if (checkCut(data, size) != size) {
            keptInvalid = true; // the line ends inside a character
        }
        line = decodeCut(kept, m_bom || !keptInvalid);
        m_lastLineCut = true;
    };
    for (;;) {
        const char* base = m_buffer.constData() + m_start;
        const qsizetype avail = m_buffer.size() - m_start;
        const qsizetype i = findTerminator(base, scanned, avail);
        if (i < avail) {
            qsizetype term = 1;
            qsizetype beyond = 0; // terminator bytes read straight from the file
            if (base[i] == '\r') {
                if (i + 1 < avail) {
                    term = base[i + 1] == '\n' ? 2 : 1;
                } else {
                    // The CR closes the buffer: a LF after it belongs to this line, so that
                    // the position counts the whole terminator now, not with the next line.
                    char after = 0;
                    if (m_file.peek(&after, 1) == 1 && after == '\n' && m_file.skip(1) == 1) {
                        beyond = 1;
                    }
                }
            }
            finish(base, i);
            m_start += i + term;
            m_position += skipped + i + term + beyond;
            return true;
        }
        scanned = avail;
        if (m_maxLineBytes > 0 && !cutting && avail > m_maxLineBytes) {
            kept = QByteArray(base, m_maxLineBytes);
            cutting = true;
        }
        if (cutting) {
            // Drop what was searched and checked: the rest of a cut line is needed only to
            // tell whether the line is UTF-8.
            const qsizetype done = checkCut(base, avail);
            skipped += done;
            m_start += done;
            scanned = avail - done;
        }
        if (!fill()) {
            const qsizetype rest = m_buffer.size() - m_start;
            if (rest == 0 && !cutting) {
                return false;
            }
            finish(m_buffer.constData() + m_start, rest);
            m_start += rest;
            m_position += skipped + rest;
            return true;
        }
    }
}

// Text file reading: encoding detection, Windows-1252 decoding and a streaming line reader.
#include "store/TextFile.h"

#include "core/AppError.h"
#include "store/FileCase.h"

#include <QFileInfo>

#include <algorithm>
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

// Reads the open file from its start to decide its encoding, then rewinds it.
TextEncoding detectEncoding(QFile& file, const QString& path, qint64 size) {
    QByteArray chunk;
    QByteArray carry;
    qint64 remaining = size;
    bool first = true;
    bool invalid = false;
    while (remaining > 0 && !invalid) {
        chunk = carry;
        const qsizetype want = static_cast<qsizetype>(std::min<qint64>(kChunkBytes, remaining));
        const qsizetype old = chunk.size();
        chunk.resize(old + want);
        const qint64 got = file.read(chunk.data() + old, want);
        if (got < 0) {
            throw readError(path);
        }
        if (got == 0) {
            break; // the file shrank since it was opened
        }
        remaining -= got;
        chunk.resize(old + static_cast<qsizetype>(got));
        const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.constData());
        if (first && hasUtf8Bom(chunk.constData(), chunk.size())) {
            // A BOM declares UTF-8: whatever follows is read as UTF-8.
            if (!file.seek(0)) {
                throw readError(path);
            }
            return TextEncoding::Utf8;
        }
        first = false;
        const qsizetype done = validateUtf8Prefix(bytes, chunk.size(), invalid);
        carry = chunk.mid(done);
    }
    if (!carry.isEmpty()) {
        invalid = true; // the file ends inside a sequence
    }
    if (!file.seek(0)) {
        throw readError(path);
    }
    return invalid ? TextEncoding::Windows1252 : TextEncoding::Utf8;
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
    if (hasUtf8Bom(bytes.constData(), bytes.size())) {
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    }
    if (isValidUtf8(bytes.constData(), bytes.size())) {
        return QString::fromUtf8(bytes);
    }
    return decodeWindows1252(bytes.constData(), bytes.size());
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
    QFile file;
    openForReading(file, path);
    // A BOM is no line of its own, as the reader drops it too.
    char head[3];
    if (file.peek(head, 3) == 3 && hasUtf8Bom(head, 3)) {
        file.skip(3);
    }
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    qint64 count = 0;
    char last = '\n';
    bool any = false;
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0) {
            throw readError(path);
        }
        if (got == 0) {
            break;
        }
        any = true;
        const char* p = chunk.constData();
        for (qint64 i = 0; i < got; ++i) {
            const char c = p[i];
            if (c == '\r') {
                ++count;
            } else if (c == '\n') {
                const char before = i > 0 ? p[i - 1] : last;
                if (before != '\r') {
                    ++count;
                }
            }
        }
        last = p[got - 1];
    }
    if (any && last != '\r' && last != '\n') {
        ++count; // a final line without terminator
    }
    return count;
}

TextLineReader::TextLineReader(const QString& path) : m_path(path), m_file(path) {
    openForReading(m_file, path);
    m_size = m_file.size();
    m_encoding = detectEncoding(m_file, path, m_size);
    // A BOM is not part of the first line, but it is part of the bytes consumed.
    char head[3];
    const qint64 got = m_file.peek(head, 3);
    if (got == 3 && hasUtf8Bom(head, 3)) {
        m_file.skip(3);
        m_position = 3;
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

QString TextLineReader::decodeCut(const char* data, qsizetype size) const {
    qsizetype cut = std::min(size, m_maxLineBytes);
    if (m_encoding == TextEncoding::Utf8) {
        // Never split a character.
        for (int back = 0; back < 3 && cut > 0 && cut < size &&
                           (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80;
             ++back) {
            --cut;
        }
    }
    return decodeLine(data, cut);
}

QString TextLineReader::decodeLine(const char* data, qsizetype size) const {
    if (m_encoding == TextEncoding::Utf8) {
        return QString::fromUtf8(data, size);
    }
    return decodeWindows1252(data, size);
}

bool TextLineReader::next(QString& line) {
    m_lastLineCut = false;
    qsizetype scanned = 0; // bytes after m_start already known to hold no terminator
    qsizetype skipped = 0; // bytes of a cut line dropped from the buffer
    bool cutting = false;
    QString cutLine;
    for (;;) {
        const char* base = m_buffer.constData() + m_start;
        const qsizetype avail = m_buffer.size() - m_start;
        qsizetype i = scanned;
        while (i < avail && base[i] != '\r' && base[i] != '\n') {
            ++i;
        }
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
            if (cutting) {
                line = cutLine;
            } else if (m_maxLineBytes > 0 && i > m_maxLineBytes) {
                line = decodeCut(base, i);
                cutting = true;
            } else {
                line = decodeLine(base, i);
            }
            m_lastLineCut = cutting;
            m_start += i + term;
            m_position += skipped + i + term + beyond;
            return true;
        }
        scanned = avail;
        if (m_maxLineBytes > 0 && !cutting && avail > m_maxLineBytes) {
            cutLine = decodeCut(base, avail);
            cutting = true;
        }
        if (cutting) {
            // Drop what was searched: the rest of a cut line is never needed.
            skipped += avail;
            m_start += avail;
            scanned = 0;
        }
        if (!fill()) {
            const qsizetype rest = m_buffer.size() - m_start;
            if (rest == 0 && !cutting) {
                return false;
            }
            const char* tail = m_buffer.constData() + m_start;
            if (!cutting && m_maxLineBytes > 0 && rest > m_maxLineBytes) {
                line = decodeCut(tail, rest);
                cutting = true;
            } else {
                line = cutting ? cutLine : decodeLine(tail, rest);
            }
            m_lastLineCut = cutting;
            m_start += rest;
            m_position += skipped + rest;
            return true;
        }
    }
}

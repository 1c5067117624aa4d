// Reading text files written by other programs (export files, transltr.ini). The encoding
// is decided line by line: a line that is valid UTF-8 is UTF-8, any other line is
// Windows-1252, the code page such files were written in, so one stray byte does not garble
// the rest of the file. A UTF-8 BOM makes the whole file UTF-8 (the BOM is dropped). A line
// ends at CR, LF or CR LF.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

enum class TextEncoding { Utf8, Windows1252 };

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
bool isValidUtf8(const char* data, qsizetype size);

// Windows-1252 to text. The five bytes the code page leaves undefined (81, 8D, 8F, 90,
// 9D) become the characters of the same value, as Windows itself decodes them.
QString decodeWindows1252(const char* data, qsizetype size);

// A whole text: after a UTF-8 BOM (dropped) all of it is UTF-8; otherwise each line is
// UTF-8 when valid, else Windows-1252. A U+FEFF at the start of a UTF-8 line is dropped, as
// the line reader drops it. Line terminators are kept as they are.
QString decodeText(const QByteArray& bytes);

// Every line of a file, decoded as above. A final line terminator does not start another
// line. Throws AppError 53 when the file cannot be opened, 57 when reading fails.
QStringList readTextLines(const QString& path);

// Number of lines readTextLines would return, counted without decoding.
qint64 countTextLines(const QString& path);

// Streams the lines of a file of any size with bounded memory, each line decoded as above.
// One fast pass over the bytes when the file is opened counts the lines and tells whether
// every line is UTF-8.
class TextLineReader {
public:
    // The file is read this many bytes at a time.
    static constexpr qsizetype kChunkBytes = 1 << 20;

    // Throws AppError 53 when the file cannot be opened.
    explicit TextLineReader(const QString& path);
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    // The next line, without its terminator; false at the end of the file.
    // Throws AppError 57 when reading fails.
    bool next(QString& line);

    // Bytes of the file consumed by the lines returned so far (terminators included).
    qint64 position() const { return m_position; }
    // Size of the file in bytes when it was opened.
    qint64 size() const { return m_size; }
    // Utf8 when every line is read as UTF-8 (the file has a BOM or is valid UTF-8 as a
    // whole), Windows1252 when at least one line is read as Windows-1252.
    TextEncoding encoding() const { return m_encoding; }
    // Number of lines next() returns, as the file was when it was opened (a file that
    // changes while it is read gives another number of lines; position() != size() then
    // tells).
    qint64 lineCount() const { return m_lineCount; }

    // Lines longer than this many bytes are cut to it and the rest of the line is skipped
    // (0, the default, means no limit). Guards readers of small files against a huge or
    // binary file put in their place.
    void setMaxLineBytes(qsizetype maxBytes) { m_maxLineBytes = maxBytes; }
    // True when the last line returned was cut.
    bool lastLineCut() const { return m_lastLineCut; }

private:
    bool fill();
    QString decodeLine(const char* data, qsizetype size) const;
    QString decodeCut(const QByteArray& kept, bool utf8) const;

    QString m_path;
    QFile m_file;
    QByteArray m_buffer;
    qsizetype m_start = 0; // first unread byte in m_buffer
    bool m_eof = false;
    qint64 m_position = 0;
    qint64 m_size = 0;
    qint64 m_lineCount = 0;
    TextEncoding m_encoding = TextEncoding::Utf8;
    bool m_bom = false;
    qsizetype m_maxLineBytes = 0;
    bool m_lastLineCut = false;
};

// Records of a delimited item file read as spreadsheets write them (RFC 4180): a field that
// begins with a double quote is quoted: it ends at the next quote that is not doubled, a
// doubled quote inside it is one quote, and delimiters and line breaks inside it belong to
// the value. A field that does not begin with a quote is read as it stands (a quote inside
// it is an ordinary character) and trimmed of spaces, so a file without quoted fields reads
// exactly as a plain split at every delimiter.
#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class TextLineReader;

namespace import_detail {

// Whether the record text (its lines joined by line feeds) ends inside a quoted field, so
// that the next line of the file belongs to it.
class QuoteScanner {
public:
    explicit QuoteScanner(QChar delimiter) : m_delimiter(delimiter) {}
    // Scans more text of the same record (the first line, or a line break and the next line).
    void feed(QStringView text);
    // A quote at the end of the text closes its field unless more text doubles it.
    bool open() const { return m_state == State::Quoted; }

private:
    enum class State { FieldStart, Plain, Quoted, QuoteInQuoted };
    QChar m_delimiter;
    State m_state = State::FieldStart;
};

// The fields of one whole record (a quoted field never closed runs to the end of the text).
QStringList splitDelimitedRecord(QStringView record, QChar delimiter);

// Reads the records of a file one after the other; a record spans several lines while a
// quoted field is open. Memory is bounded: a record longer than `maxRecordChars` (a quote
// that is never closed in a large file) throws AppError naming the line where it starts.
class DelimitedRecordReader {
public:
    DelimitedRecordReader(TextLineReader& lines, const QString& path, QChar delimiter,
                          qsizetype maxRecordChars);

    // The next record; false at the end of the file.
    bool next();
    // Its fields (views into the reader, valid until the next call).
    const QList<QStringView>& fields() const { return m_fields; }
    // The field at a 1-based column; empty past the last one.
    QStringView field(int column) const {
        return column >= 1 && column <= m_fields.size() ? m_fields.at(column - 1) : QStringView();
    }
    // The line of the file the record begins on (from 1).
    qint64 firstLine() const { return m_firstLine; }
    // True when the file ended inside a quoted field of this record.
    bool quoteNotClosed() const { return m_quoteNotClosed; }

private:
    TextLineReader& m_lines;
    QString m_path;
    QChar m_delimiter;
    qsizetype m_maxChars;
    qint64 m_lineNumber = 0;
    qint64 m_firstLine = 0;
    bool m_quoteNotClosed = false;
    QString m_line;
    QString m_record;
    QStringList m_parsed;
    QList<QStringView> m_fields;
};

} // namespace import_detail

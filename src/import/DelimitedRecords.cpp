// Delimited records read as spreadsheets write them.
#include "import/DelimitedRecords.h"

#include "core/AppError.h"
#include "import/ImportSupport.h"
#include "store/TextFile.h"

namespace import_detail {

namespace {

// Reads delimited records that may span several lines because of quoted fields.
// DelimitedRecordReader takes a line, and if it holds a quote, a QuoteScanner decides whether
// further lines belong to the same record; splitDelimitedRecord then cuts the joined text into
// fields. Scanner and splitter must agree on what opens and closes a quote, or records would end
// in the wrong place. The fields handed out are views into the reader's own strings and last only
// until the following next().
constexpr QChar kQuote = u'"';

} // namespace

// The state outlives the call, so a record can be fed in pieces. A quote opens a field only as its
// first character: a"b stays Plain throughout, while "a""b" goes Quoted, QuoteInQuoted at the
// second quote, back to Quoted at the third, and ends in QuoteInQuoted.
void QuoteScanner::feed(QStringView text) {
    for (const QChar c : text) {
        switch (m_state) {
        case State::FieldStart:
            m_state = c == kQuote        ? State::Quoted
                      : c == m_delimiter ? State::FieldStart
                                         : State::Plain;
            break;
        case State::Plain:
            if (c == m_delimiter) {
                m_state = State::FieldStart;
            }
            break;
        case State::Quoted:
            if (c == kQuote) {
                m_state = State::QuoteInQuoted;
            }
            break;
        case State::QuoteInQuoted:
            // A doubled quote stays inside; anything else closed the field before it.
            m_state = c == kQuote        ? State::Quoted
                      : c == m_delimiter ? State::FieldStart
                                         : State::Plain;
            break;
        }
    }
}

// With a comma as delimiter, "a,b"x,c, gives three fields: a,bx then c then an empty one. An empty
// record gives one empty field. Text inside the quotes is kept untrimmed, and a quote that never
// closes takes everything up to the end of the record.
QStringList splitDelimitedRecord(QStringView record, QChar delimiter) {
    QStringList fields;
    qsizetype i = 0;
    const qsizetype n = record.size();
    while (true) {
        if (i < n && record[i] == kQuote) {
            QString value;
            ++i;
            while (i < n) {
                if (record[i] == kQuote) {
                    if (i + 1 < n && record[i + 1] == kQuote) {
                        value += kQuote;
                        i += 2;
                        continue;
                    }
                    ++i; // the closing quote
                    break;
                }
                value += record[i];
                ++i;
            }
            // Text between the closing quote and the delimiter is kept, as spreadsheets do.
            qsizetype end = record.indexOf(delimiter, i);
            if (end < 0) {
                end = n;
            }
            value += trimSpaces(record.sliced(i, end - i));
            fields << value;
            i = end;
        } else {
            qsizetype end = record.indexOf(delimiter, i);
            if (end < 0) {
                end = n;
            }
            fields << trimSpaces(record.sliced(i, end - i)).toString();
            i = end;
        }
        // True only when the last field ran to the end. A delimiter as the final character leaves
        // i at n - 1, so one more round adds the empty field after it.
        if (i >= n) {
            break;
        }
        ++i; // the delimiter
    }
    return fields;
}

DelimitedRecordReader::DelimitedRecordReader(TextLineReader& lines, const QString& path,
                                             QChar delimiter, qsizetype maxRecordChars)
    : m_lines(lines), m_path(path), m_delimiter(delimiter), m_maxChars(maxRecordChars) {}

bool DelimitedRecordReader::next() {
    m_fields.clear();
    m_quoteNotClosed = false;
    if (!m_lines.next(m_line)) {
        return false;
    }
    // Counts the lines taken through this reader, so the numbers hold only if nobody else takes
    // lines from m_lines meanwhile. m_firstLine stays put while a record grows over further lines.
    m_firstLine = ++m_lineNumber;
    const auto lineTooLong = [this](qint64 lineNumber) {
        return AppError(ErrNo::kPathFileAccessError,
                        QStringLiteral("Line %1 of %2 is longer than %3 bytes: this is not an item "
                                       "list. Nothing was imported.")
                            .arg(lineNumber)
                            .arg(m_path)
                            .arg(m_maxChars));
    };
    // A cut line has lost its end, so it is refused before its remains could pass for a complete
    // record.
    if (m_lines.lastLineCut()) {
        throw lineTooLong(m_lineNumber);
    }
    // Without a quote the record cannot go on to another line, and no field text has to be copied.
    if (!m_line.contains(kQuote)) {
        // No quoted field: the fields are views into the line.
        qsizetype from = 0;
        while (true) {
            const qsizetype at = m_line.indexOf(m_delimiter, from);
            if (at < 0) {
                m_fields << trimSpaces(QStringView(m_line).sliced(from));
                break;
            }
            m_fields << trimSpaces(QStringView(m_line).sliced(from, at - from));
            from = at + 1;
        }
        return true;
    }
    QuoteScanner scanner(m_delimiter);
    scanner.feed(m_line);
    // The loop reads further lines into m_line, so the record is gathered in a string of its own.
    m_record = m_line;
    while (scanner.open()) {
        if (!m_lines.next(m_line)) {
            // The file ended inside a quoted field. What was gathered is still split and returned
            // as a record, so the caller can report it with its values.
            m_quoteNotClosed = true;
            break;
        }
        ++m_lineNumber;
        // Tested before appending, so a stray quote cannot pull the rest of a large file into
        // memory. The 1 is the line feed between the lines: with a limit of 10, a record of 6 and
        // a line of 4 make 11 and are refused.
        if (m_lines.lastLineCut() || m_record.size() + 1 + m_line.size() > m_maxChars) {
            throw AppError(ErrNo::kPathFileAccessError,
                           QStringLiteral("The record that begins on line %1 of %2 is longer "
                                          "than %3 characters (is a quote not closed?): this is "
                                          "not an item list. Nothing was imported.")
                               .arg(m_firstLine)
                               .arg(m_path)
                               .arg(m_maxChars));
        }
        m_record += u'\n';
        scanner.feed(QStringView(u"\n"));
        m_record += m_line;
        scanner.feed(m_line);
    }
    // m_parsed owns the unescaped text that the views in m_fields point to, so it has to be
    // complete before they are made and unchanged while they are in use.
    m_parsed = splitDelimitedRecord(m_record, m_delimiter);
    for (const QString& f : m_parsed) {
        m_fields << QStringView(f);
    }
    return true;
}

} // namespace import_detail

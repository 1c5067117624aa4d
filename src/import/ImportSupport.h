// Internals of the import engine shared by its source files: the field extractor on views,
// progress throttling and the helpers of the readers.
#pragma once

#include "core/AppError.h"
#include "import/ImportEngine.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QStringView>

#include <algorithm>

class TextLineReader;

namespace import_detail {

// Removes leading and trailing space characters (only spaces: tabs are delimiters).
QStringView trimSpaces(QStringView s);

// GetDelimitedField on a line already trimmed of spaces; the field is a view into it.
QStringView extractField(QStringView trimmedLine, int position, QChar delimiter);

// Rounds to the nearest whole number, halves to the even neighbour.
qint64 roundHalfEven(double v);

// The smaller of a limit and a field's size (0: no size).
inline int within(int limit, int fieldSize) {
    return fieldSize > 0 ? std::min(limit, fieldSize) : limit;
}

// An empty value is stored as a single blank.
inline QStringView orBlank(QStringView v) {
    return v.isEmpty() ? QStringView(u" ") : v;
}

// Lines longer than this are refused: no item line comes near it, and it keeps a huge or
// binary file from being held in memory as one line.
constexpr qsizetype kMaxLineBytes = 1 << 20;

// The failure of a line longer than kMaxLineBytes.
AppError lineTooLong(const QString& path, qint64 lineNumber);

// A file that shrank or grew while it was read (truncated, deleted and replaced, still being
// written) gave lines that may belong to no consistent list: throws so that nothing of it is
// kept.
void expectWholeFileRead(const TextLineReader& reader, const QString& path);

// Passes progress to the callback at most about every 1% of the maximum or every 100 ms,
// and at every change of label; a callback answering false stops the work.
class ProgressThrottle {
public:
    explicit ProgressThrottle(const ProgressCallback& callback) : m_callback(callback) {}

    // Starts a step: a new label and maximum, the position given (clamped to the maximum).
    void start(const QString& label, qint64 maximum, qint64 position = 0);
    // A new position (clamped to the maximum); reported when due.
    void advance(qint64 position) {
        if (!m_callback) {
            return;
        }
        m_position = std::min(position, m_maximum);
        if (m_position >= m_nextPosition || (++m_sinceClock & 0xFF) == 0) {
            maybeReport();
        }
    }
    // Reports the current state now; throws AppError kUserInterrupt when the callback asks
    // to stop.
    void report();
    // The last report of a finished step (the bar at its maximum): nothing can be stopped
    // any more, so the answer is not asked for.
    void finish(const QString& label);

private:
    void maybeReport();

    const ProgressCallback& m_callback;
    QString m_label;
    qint64 m_maximum = 0;
    qint64 m_position = 0;
    qint64 m_nextPosition = 0;
    unsigned m_sinceClock = 0;
    QElapsedTimer m_clock;
};

// Why an item kind of an IIF file is never a translation entry, or empty when it may be one:
// the kinds that are not items one sells (subtotals, sales tax and its groups, payments) by
// the program's own rule, and the kinds tblExclude leaves out for the accounting system. A
// group (GRP) is checked against the code GROUP, the name the SDK's kinds use.
QString iifKindExclusion(QStringView kind, const QStringList& excluded);

} // namespace import_detail

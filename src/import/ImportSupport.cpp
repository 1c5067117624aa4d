// The field extractor, progress throttling and the helpers of the readers.
#include "import/ImportSupport.h"

#include "core/AppError.h"
#include "import/ItemReader.h"
#include "store/ImportWriter.h"
#include "store/TextFile.h"

#include <cmath>

namespace import_detail {

// Cuts fields out of delimited lines, paces the progress callback, and builds the records and
// errors of the item readers. A field is a view into the line it came from, so that line must
// outlive it. ProgressThrottle keeps the next due position and a clock: start sets the maximum
// that later positions are clamped to, and a callback answering false makes report throw, which
// unwinds the read. Each offer function hands one record to the sink before it returns, and the
// record's texts are views, so a sink that keeps them has to copy them.
QStringView trimSpaces(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b] == u' ') {
        ++b;
    }
    while (e > b && s[e - 1] == u' ') {
        --e;
    }
    return s.sliced(b, e - b);
}

QStringView extractField(QStringView line, int position, QChar delimiter) {
    if (position <= 0) {
        return {};
    }
    const QChar quote = u'"';
    const QChar quoteDelim[2] = {quote, delimiter};
    const QStringView quoteThenDelimiter(quoteDelim, 2);
    QStringView rest = line;
    qsizetype cut = 1; // 1-based, as the algorithm counts
    // Each pass finds the end of field i in rest; a pass before the wanted one also drops that
    // field and its delimiter, so rest starts at field i + 1.
    for (int i = 1; i <= position; ++i) {
        if (rest.startsWith(quote)) {
            const qsizetype at = rest.indexOf(quoteThenDelimiter);
            // For a field to pass over, cut is the 1-based place of the delimiter; for the wanted
            // one it is the length up to the closing quote. With "A,1",B and a comma, the match is
            // at 4: field 1 takes 5 characters, while field 2 goes on from cut 6, at the second
            // comma.
            cut = at < 0 ? 0 : at + 1 + (i < position ? 1 : 0);
        } else {
            const qsizetype at = rest.indexOf(delimiter);
            cut = at < 0 ? 0 : at + 1;
        }
        if (cut == 0) {
            // No delimiter follows, so the field runs to the end; one past the size also makes the
            // skip below leave rest empty.
            cut = rest.size() + 1;
        }
        if (i < position) {
            rest = cut - 1 >= rest.size() ? QStringView() : trimSpaces(rest.sliced(cut - 1));
            if (rest.startsWith(delimiter)) {
                rest = rest.sliced(1);
            }
            if (rest.isEmpty()) {
                return {}; // every later field is empty too
            }
        }
    }
    // An unquoted field still carries its delimiter here: A,B gives "A," for field 1, and the
    // tests below take the comma off.
    QStringView field = trimSpaces(rest.first(std::min(cut, rest.size())));
    if (field.isEmpty()) {
        return field;
    }
    if (field.size() > 1) {
        // These two tests look for a comma whatever the delimiter is.
        if (field.endsWith(u"\",")) {
            field.chop(2);
        }
        if (field.startsWith(u",\"")) {
            field = field.sliced(2);
        }
    }
    if (field.startsWith(delimiter)) {
        field = field.sliced(1);
    }
    if (field.endsWith(delimiter)) {
        field.chop(1);
    }
    if (field.startsWith(quote) || field.startsWith(u'\'')) {
        field = field.sliced(1);
    }
    if (field.endsWith(quote) || field.endsWith(u'\'')) {
        field.chop(1);
    }
    return trimSpaces(field);
}

qint64 roundHalfEven(double v) {
    return static_cast<qint64>(std::nearbyint(v)); // the default rounding mode: to even
}

void ProgressThrottle::start(const QString& label, qint64 maximum, qint64 position) {
    m_label = label;
    // The maximum is made non-negative first because std::clamp needs its upper bound not below
    // the lower one.
    m_maximum = std::max<qint64>(maximum, 0);
    m_position = std::clamp<qint64>(position, 0, m_maximum);
    report();
}

void ProgressThrottle::report() {
    if (!m_callback) {
        return;
    }
    // The next report is due one hundredth further on, but at least 1: at position 200 of 5000
    // that is 250, and with a maximum of 40 each step is 1.
    m_nextPosition = m_position + std::max<qint64>(m_maximum / 100, 1);
    m_clock.start();
    m_sinceClock = 0;
    if (!m_callback(ImportProgress{m_position, m_maximum, m_label})) {
        throw AppError(ErrNo::kUserInterrupt,
                       QStringLiteral("The import was cancelled; nothing was changed."));
    }
}

void ProgressThrottle::maybeReport() {
    // advance comes here when the position is due or on each 256th call since the last report,
    // which spares reading the clock for every record.
    if (m_position >= m_nextPosition || m_clock.elapsed() >= 100) {
        report();
    }
}

void ProgressThrottle::finish(const QString& label) {
    m_label = label;
    m_position = m_maximum;
    if (m_callback) {
        m_callback(ImportProgress{m_position, m_maximum, m_label});
    }
}

QString iifKindExclusion(QStringView kind, const QStringList& excluded) {
    // Subtotals, sales tax items and groups, and payments are lines of an invoice that the
    // accounting program computes or books; no one sells them over the counter.
    static const char* const kNeverItems[] = {"SUBT",    "COMPTAX", "STAX",
                                              "STAXGRP", "PMT",     "PAYMENT"};
    for (const char* code : kNeverItems) {
        if (kind == QLatin1String(code)) {
            return QStringLiteral("Item Kind %1 Is Not Imported").arg(kind);
        }
    }
    for (const QString& code : excluded) {
        // The comparison is case-sensitive, and the reason names the kind from the file: GRP with
        // GROUP excluded gives "Item Kind GRP Is Excluded".
        if (kind == code || (kind == u"GRP" && code == u"GROUP")) {
            return QStringLiteral("Item Kind %1 Is Excluded").arg(kind);
        }
    }
    return {};
}

void offerEntry(ItemRecordSink& out, QStringView scan, QStringView ret, QStringView description,
                qint64 where) {
    if (const QString nul = nulCharacterError(scan, ret, description); !nul.isEmpty()) {
        offerRejected(out, {nul}, scan, ret, where);
        return;
    }
    ItemRecord r;
    r.kind = ItemRecord::Kind::Entry;
    r.scan = scan;
    r.ret = ret;
    r.description = description;
    r.where = where;
    out.record(r);
}

void offerRejected(ItemRecordSink& out, const QStringList& reasons, QStringView scan,
                   QStringView ret, qint64 where) {
    // noScanCode and errorUnit keep their defaults, false and 1; a reader needing others fills its
    // own record.
    ItemRecord r;
    r.kind = ItemRecord::Kind::Rejected;
    r.reasons = reasons;
    r.scan = scan;
    r.ret = ret;
    r.where = where;
    out.record(r);
}

void offerSkipped(ItemRecordSink& out, const QString& reason, bool excluded, qint64 where) {
    ItemRecord r;
    r.kind = ItemRecord::Kind::Skipped;
    r.reasons = QStringList{reason};
    r.excluded = excluded;
    r.where = where;
    out.record(r);
}

AppError lineTooLong(const QString& path, qint64 lineNumber) {
    return AppError(ErrNo::kPathFileAccessError,
                    QStringLiteral("Line %1 of %2 is longer than %3 bytes: this is not an item "
                                   "list. Nothing was imported.")
                        .arg(lineNumber)
                        .arg(path)
                        .arg(kMaxLineBytes));
}

void expectWholeFileRead(const TextLineReader& reader, const QString& path) {
    // Call this only after reading to the end: stopping early also leaves the position short of
    // the size, and throws.
    if (reader.position() != reader.size()) {
        throw AppError(ErrNo::kDeviceIoError,
                       QStringLiteral("The file %1 changed while it was read. Nothing was "
                                      "imported.")
                           .arg(path));
    }
}

} // namespace import_detail

// The ring of recent scans and their readable forms.
#include "scan/ScanHistory.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Cut to the stored length; a text within it is shared, not copied.
QString kept(const QString& text) {
    return text.size() <= ScanHistory::kMaxStoredChars ? text
                                                       : text.left(ScanHistory::kMaxStoredChars);
}

} // namespace

QString printableText(QStringView text, qsizetype fullLength, qsizetype maxShown) {
    QString out;
    const QStringView shown = text.left(maxShown);
    out.reserve(shown.size() + 8);
    for (const QChar c : shown) {
        const char16_t u = c.unicode();
        // C0 and C1 controls, DEL, and the line and paragraph separators all break a line
        // or show nothing; each is shown by its code.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029) {
            out +=
                QStringLiteral("<%1>").arg(static_cast<uint>(u), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    if (fullLength > shown.size()) {
        out += QStringLiteral("... (%1 characters)").arg(fullLength);
    }
    return out;
}

QString printableText(QStringView text, qsizetype maxShown) {
    return printableText(text, text.size(), maxShown);
}

QString ScanRecord::printableScan() const {
    return printableText(scan, scanLength, ScanHistory::kMaxShownChars);
}

QString ScanRecord::printableTyped() const {
    return printableText(typed, typedLength, ScanHistory::kMaxShownChars);
}

QString ScanRecord::outcomeText() const {
    switch (outcome) {
    case ScanHistoryOutcome::Translated:
        return QStringLiteral("Translated");
    case ScanHistoryOutcome::NotInTable:
        return QStringLiteral("Not in the table");
    case ScanHistoryOutcome::Wedge:
        return QStringLiteral("Wedge mode");
    case ScanHistoryOutcome::Skipped:
        break;
    }
    // A reason is a message: its line breaks become blanks, any other control is shown.
    QString oneLine = reason;
    oneLine.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return QStringLiteral("Skipped: ") + printableText(oneLine, ScanHistory::kMaxStoredChars);
}

ScanHistory::ScanHistory(QObject* parent) : QObject(parent) {}

void ScanHistory::setCapacity(int scans) {
    m_capacity = std::max(0, scans);
    // Kept newest first, then laid out again from the start of a ring of the new size.
    std::vector<ScanRecord> keep;
    const std::size_t n = std::min(m_count, static_cast<std::size_t>(m_capacity));
    keep.reserve(n);
    for (std::size_t i = n; i-- > 0;) {
        keep.push_back(std::move(m_ring[(m_head + m_ring.size() - 1 - i) % m_ring.size()]));
    }
    m_ring = std::move(keep);
    m_count = m_ring.size();
    m_head = m_count % std::max<std::size_t>(1, static_cast<std::size_t>(m_capacity));
    Q_EMIT reset();
}

const ScanRecord& ScanHistory::at(int index) const {
    Q_ASSERT(index >= 0 && static_cast<std::size_t>(index) < m_count);
    const std::size_t n = m_ring.size();
    return m_ring[(m_head + n - 1 - static_cast<std::size_t>(index)) % n];
}

const ScanRecord* ScanHistory::find(std::uint64_t serial) const {
    if (m_count == 0 || serial == 0 || serial > m_serial || m_serial - serial >= m_count) {
        return nullptr;
    }
    return &at(static_cast<int>(m_serial - serial));
}

ScanRecord& ScanHistory::next(const QString& scan) {
    const auto cap = static_cast<std::size_t>(m_capacity);
    if (m_ring.size() < cap) {
        // Grows to the capacity once; afterwards every record reuses a slot.
        m_ring.emplace_back();
        m_head = m_ring.size() - 1;
    }
    ScanRecord& r = m_ring[m_head];
    m_head = (m_head + 1) % cap;
    r.serial = ++m_serial;
    r.msecsSinceEpoch = QDateTime::currentMSecsSinceEpoch();
    r.scan = kept(scan);
    r.scanLength = scan.size();
    return r;
}

void ScanHistory::appendTyped(const QString& scan, const QString& typed, double unit,
                              ScanHistoryOutcome outcome) {
    if (m_capacity == 0) {
        return;
    }
    const bool dropped = m_count == static_cast<std::size_t>(m_capacity);
    ScanRecord& r = next(scan);
    r.typed = kept(typed);
    r.typedLength = typed.size();
    r.unit = unit;
    r.outcome = outcome;
    r.reason.clear();
    m_count = std::min(m_count + 1, static_cast<std::size_t>(m_capacity));
    Q_EMIT appended(dropped);
}

void ScanHistory::appendSkipped(const QString& scan, const QString& reason) {
    if (m_capacity == 0) {
        return;
    }
    const bool dropped = m_count == static_cast<std::size_t>(m_capacity);
    ScanRecord& r = next(scan);
    r.typed.clear();
    r.typedLength = 0;
    r.unit = 1.0;
    r.outcome = ScanHistoryOutcome::Skipped;
    r.reason = kept(reason);
    m_count = std::min(m_count + 1, static_cast<std::size_t>(m_capacity));
    Q_EMIT appended(dropped);
}

void ScanHistory::clear() {
    m_ring.clear();
    m_ring.shrink_to_fit();
    m_head = 0;
    m_count = 0;
    Q_EMIT reset();
}

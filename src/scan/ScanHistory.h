// The recent scans of this run: what each scan was, what was typed for it, and why. A
// ring of the last scans (500 unless told otherwise), each text cut to a bounded length,
// so that a scanner sending noise all day costs a fixed amount of memory. Appending is a
// few stores of shared strings: the scan path does not notice it. Everything that turns a
// scan into something readable (control characters, long scans) happens when it is read.
#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

enum class ScanHistoryOutcome {
    Translated, // found in the translation table
    NotInTable, // typed as it was scanned
    Wedge,      // keyboard wedge mode: typed as it was scanned, the table not consulted
    Skipped,    // nothing typed; the reason says why
};

struct ScanRecord {
    std::uint64_t serial = 0;   // 1 for the first scan of the run, counting on
    qint64 msecsSinceEpoch = 0; // when the scan was typed or skipped
    QString scan;               // as received, cut to ScanHistory::kMaxStoredChars
    qsizetype scanLength = 0;   // the length of the whole scan
    QString typed;              // the value put into the return pattern; empty when skipped
    qsizetype typedLength = 0;
    double unit = 1.0;
    ScanHistoryOutcome outcome = ScanHistoryOutcome::Translated;
    QString reason; // why a scan was skipped, cut to kMaxStoredChars

    // The whole scan was kept (not cut): only then is it the key to map.
    bool scanComplete() const { return scanLength == scan.size(); }
    QString printableScan() const;
    QString printableTyped() const;
    // "Translated", "Not in the table", "Wedge mode", "Skipped: " + the reason.
    QString outcomeText() const;
};

// A text as one readable line: control characters (NUL included) as <XX> hex codes, and
// a text longer than `maxShown` cut there with its length added:
// "... (100000 characters)". `fullLength` is the length of the text `text` was cut from.
QString printableText(QStringView text, qsizetype fullLength, qsizetype maxShown);
QString printableText(QStringView text, qsizetype maxShown);

class ScanHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultCapacity = 500;
    // Each text is kept up to this many characters; the rest is counted, not kept.
    static constexpr qsizetype kMaxStoredChars = 1024;
    // How much of a scan the printable forms show.
    static constexpr qsizetype kMaxShownChars = 200;

    explicit ScanHistory(QObject* parent = nullptr);

    // The number of scans kept. 0 keeps none (appending does nothing). Shrinking drops
    // the oldest.
    int capacity() const { return m_capacity; }
    void setCapacity(int scans);

    int size() const { return static_cast<int>(m_count); }
    bool isEmpty() const { return m_count == 0; }
    // Newest first: at(0) is the last scan. `index` must be below size().
    const ScanRecord& at(int index) const;
    // The record with this serial, or nullptr when it is no longer kept.
    const ScanRecord* find(std::uint64_t serial) const;

    void appendTyped(const QString& scan, const QString& typed, double unit,
                     ScanHistoryOutcome outcome);
    void appendSkipped(const QString& scan, const QString& reason);

    void clear();

Q_SIGNALS:
    // A record was added as at(0); when the history was full, the oldest went first
    // (`dropped` true: the record that was at(size() - 1) before is gone).
    void appended(bool dropped);
    // Everything was removed (clear, or a change of capacity).
    void reset();

private:
    ScanRecord& next(const QString& scan);

    std::vector<ScanRecord> m_ring;
    std::size_t m_head = 0; // where the next record goes
    std::size_t m_count = 0;
    int m_capacity = kDefaultCapacity;
    std::uint64_t m_serial = 0;
};

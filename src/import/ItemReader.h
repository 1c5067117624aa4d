// What an item source gives the import driver: one record per item line (an entry, a delete,
// a rejected line with its reasons, a line left out), each with where it stands in the source.
// A reader only reads: it opens no database and writes nothing, so the import and the preview
// see exactly the same records, and one driver (ImportDriver.h) decides where they go.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

// The text field sizes of tblScanReturn in the database the records go to (0: no size). A
// reader rejects a value longer than its field, so that the import never fails on one line.
struct EntryFieldSizes {
    int scan = 0;
    int ret = 0;
    int description = 0;
};

struct ItemRecord {
    enum class Kind {
        Entry,    // adds or overwrites the entry of `scan`
        Delete,   // deletes the entry of `scan` (a custom file's equal return and scan)
        Rejected, // one row of tblImportErrors per reason
        Skipped,  // left out: `excluded` for an item kind never imported (counted), else a
                  // line that is not an item of its own (a group's component)
    };
    Kind kind = Kind::Entry;
    // Views valid until the reader hands over the next record.
    QStringView scan;
    QStringView ret;
    QStringView description;
    QStringList reasons; // Rejected: the problems; Skipped: the one reason
    bool excluded = false;
    qint64 where = 0; // the line of a file, the item's position in a list
    // Rejected rows of an item list: an item without the chosen field has no scan code at all
    // (NULL), and the unit of the error row.
    bool noScanCode = false;
    int errorUnit = 1;
};

// Where a reader hands its records, and how far it has read (in the units of its plan).
class ItemRecordSink {
public:
    virtual ~ItemRecordSink() = default;
    virtual void record(const ItemRecord& r) = 0;
    virtual void progressed(qint64 position) = 0;
};

// The steps of the progress bar while a source is read.
struct ProgressPlan {
    QString preparing; // shown before the database is opened; empty: no such step
    qint64 preparingMaximum = 0;
    QString working; // while the records are stored
    qint64 maximum = 0;
    bool startAtEntries = false; // the bar starts at the number of stored entries / 100
    QString done;
};

class ItemReader {
public:
    virtual ~ItemReader() = default;

    // Opens the source and says how progress is counted, for an import or a preview. Throws
    // AppError when the source cannot be read.
    virtual ProgressPlan open(bool preview) = 0;
    // Reads every record, in the source's order, into `out`. Throws AppError when the source
    // fails half way (nothing read so far is then kept).
    virtual void read(const EntryFieldSizes& sizes, ItemRecordSink& out) = 0;
    // What a record's place is called in the preview ("line", "item").
    virtual QString whereWord() const = 0;
    // Whether an overwritten entry takes the letter case of the source's scan value (else it
    // keeps its stored one).
    virtual bool sourceCaseWins() const = 0;
};

namespace import_detail {

// An entry, or a rejection when a value holds the NUL character (which no engine stores).
void offerEntry(ItemRecordSink& out, QStringView scan, QStringView ret, QStringView description,
                qint64 where);
void offerRejected(ItemRecordSink& out, const QStringList& reasons, QStringView scan,
                   QStringView ret, qint64 where);
void offerSkipped(ItemRecordSink& out, const QString& reason, bool excluded, qint64 where);

} // namespace import_detail

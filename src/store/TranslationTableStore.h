// The translation table tblScanReturn as the windows use it: entries read in the order of
// their row ids (SQLite's own; on a server the hidden rowid identity column, the table's
// primary key and so unique and indexed) a page at a time, found by the start of a scan
// or return value, counted, changed, deleted, and one entry added or replaced on its own
// (a scan mapped by hand). Every statement on the table lives here, except the import's
// bulk writes and the scanner's lookup.
#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

class Database;

// One row of tblScanReturn as the grid shows it.
struct TranslationEntry {
    qint64 key = 0; // the row id: which row to change or delete
    QVariant scanValue;
    QVariant returnValue;
    QVariant unit;    // null when the row holds no unit
    QVariant descrip; // null when the row holds no description
};

// The number of rows and the row ids at both ends of the table.
struct TranslationExtent {
    long long count = 0;
    qint64 firstRowId = 0;
    qint64 lastRowId = 0;
};

// The values of an entry a user changes (the scan value is its key and stays).
struct TranslationEdit {
    QString returnValue;
    QVariant descrip; // null when left blank
    QVariant unit;    // a double, or null when left blank
};

// One entry added or replaced on its own, with the checks the imports apply.
struct TranslationItem {
    QString scanValue;
    QString returnValue;
    QString description;
    double unit = 1.0;
};

enum class UpsertResult {
    Added,
    Updated,
    Exists, // the scan value is there already and replacing was not allowed: nothing changed
};

// The longest texts the fields hold (0: no limit).
struct TranslationFieldSizes {
    int scanValue = 0;
    int returnValue = 0;
    int descrip = 0;
};

class TranslationTableStore {
public:
    // The longest values an entry written on its own may have: these, or the field's own
    // size when smaller (the limits of the imports).
    static constexpr int kItemScanValueLimit = 100;
    static constexpr int kItemReturnValueLimit = 160;
    static constexpr int kItemDescriptionLimit = 254;

    explicit TranslationTableStore(Database& db);

    // A read transaction, so that several reads see one state of the table (on a server at
    // the snapshot isolation level: at its default each statement would see the table as
    // it is when that statement starts). Ended by endReads(); a connection whose read
    // failed in between is not used again.
    void beginReads();
    void endReads();

    long long count();
    std::optional<qint64> firstRowId();
    std::optional<qint64> lastRowId();
    // The count and both ends in one read transaction of their own. With `wholeTable` the
    // connection is set up for a count that reads every page of the smallest index once.
    TranslationExtent extent(bool wholeTable = false);

    // Up to `limit` entries from the first of the table on.
    std::vector<TranslationEntry> firstEntries(long long limit);
    // Up to `limit` entries from the one with row id `rowId` (or the next above) on.
    std::vector<TranslationEntry> entriesFrom(qint64 rowId, long long limit);
    // The row id `skip` rows after the first row id above `rowId`; none past the end.
    std::optional<qint64> rowIdAfter(qint64 rowId, long long skip);
    // The row id `skip` rows before the last row id below `rowId`; none past the start.
    std::optional<qint64> rowIdBefore(qint64 rowId, long long skip);
    bool holdsRowId(qint64 rowId);
    // Rows whose row ids lie strictly between the two.
    long long countBetween(qint64 lowRowId, qint64 highRowId);
    long long countBelow(qint64 rowId);

    // The row id of the first entry, in the order of the PrimaryKey index, whose ScanValue
    // starts with `prefix`, letters compared without regard to case as the index compares
    // them. Found through the index; on a server whose collation does not keep the values
    // that share a prefix together, failing that, by reading the table.
    std::optional<qint64> findScanValuePrefix(const QString& prefix);
    // The row id of the first entry, in table order, whose ReturnValue starts with `prefix`
    // (letter case ignored as above).
    std::optional<qint64> findReturnValuePrefix(const QString& prefix);

    TranslationFieldSizes fieldSizes() const;

    // Changes the entry with row id `key` when it still holds `scanValue` (which may be
    // null), in one transaction. False, with nothing changed, when no such entry is there.
    bool change(qint64 key, const QVariant& scanValue, const TranslationEdit& values);
    // Deletes the entry with row id `key` when it still holds `scanValue`. False, with
    // nothing deleted, when no such entry is there.
    bool remove(qint64 key, const QVariant& scanValue);
    // Deletes every entry, in one transaction.
    void removeAll();

    // Why `item` cannot be written: an empty scan or return value, or a value longer than
    // its field ("The return value is longer than the 160 characters of its field.").
    // Empty when it can.
    QString itemProblem(const TranslationItem& item) const;
    // Adds the entry, or when its scan value exists already (compared without regard to
    // letter case), gives that row the item's return value, description and unit (keeping
    // the stored scan value) if `replace`, else changes nothing and answers Exists. One
    // transaction. Refuses (AppError kFieldTooSmall, nothing written) what itemProblem
    // refuses.
    UpsertResult upsert(const TranslationItem& item, bool replace);
    // The stored return value of the entry whose scan value equals `scanValue` without
    // regard to letter case; empty when there is none.
    QString returnValueOf(const QString& scanValue);

private:
    Database& m_db;
};

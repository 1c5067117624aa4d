// Item lists that come from an accounting program rather than a file (QuickBooks through
// its SDK or a saved company document): one record per item, read by ItemListReader and
// stored by the import driver like the file imports — one transaction, bound values, a value
// longer than its field rejected into tblImportErrors, everything rolled back on a failure or
// a cancellation.
#pragma once

#include "import/ImportEngine.h"
#include "import/ItemReader.h"

#include <QString>

#include <functional>

struct ItemListRecord {
    QString scan;             // the value of the chosen scan field
    bool scanMissing = false; // the item has no value for the chosen field
    QString returnValue;      // the item's full name
    QString description;      // its description (a single blank when it has none)
    QString excluded;         // why its kind is never imported; empty for an item to store
};

// Hands every item of the list, in order, to the function it is given.
using ItemListSink = std::function<void(const ItemListRecord&)>;
using ItemListSource = std::function<void(const ItemListSink& store)>;

// The reader of an item list: an item without a scan value is rejected as "Custom Field is
// not Found" (no scan code, its full name, unit 0), one whose scan value is empty or only
// white space as "Scan Code is blank" (a single blank, its full name, unit 1, as the file
// imports write it), one whose values are longer than their fields likewise (unit 0);
// otherwise it is an entry, which keeps the stored letter case of an existing one. Later
// items win over earlier ones with the same scan value. An item of an excluded kind is left
// out and counted. `count` sizes the progress; "item N" is the item's place in the list.
class ItemListReader final : public ItemReader {
public:
    ItemListReader(ItemListSource items, qint64 count);

    ProgressPlan open(bool preview) override;
    void read(const EntryFieldSizes& sizes, ItemRecordSink& out) override;
    QString whereWord() const override { return QStringLiteral("item"); }
    bool sourceCaseWins() const override { return false; }

private:
    ItemListSource m_items;
    qint64 m_count;
};

// Stores an item list in tblScanReturn through the import driver. Empties tblImportErrors
// first.
ImportResult ImportItemList(const ItemListSource& items, qint64 count, const ImportTarget& target,
                            const ProgressCallback& progress = {});

// Rebuilds tblPreview of the local database from an item list as ImportItemList would store
// it ("Preparing Preview"). Returns the number of rows. On failure tblPreview is left empty
// and the AppError thrown.
qint64 LoadItemListPreview(const ItemListSource& items, qint64 count,
                           const QString& localDatabasePath, const ProgressCallback& progress = {});

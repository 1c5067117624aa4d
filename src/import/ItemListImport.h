// Item lists that come from an accounting program rather than a file (QuickBooks through
// its SDK or a saved company document): one record per item, stored by the same engine
// rules as the file imports — one transaction, bound values, a value longer than its field
// rejected into tblImportErrors, everything rolled back on a failure or a cancellation.
#pragma once

#include "import/ImportEngine.h"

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

// Stores an item list in tblScanReturn: an item without a scan value becomes the error row
// "Custom Field is not Found" (no scan code, its full name, unit 0), one whose scan value is
// empty or only white space the error row "Scan Code is blank" (a single blank, its full
// name, unit 1, as the file imports write it); otherwise the entry
// whose ScanValue equals the scan value without regard to letter case gets the full name,
// unit 1 and the description (keeping its stored ScanValue), or a new entry is added. Later
// items win over earlier ones with the same scan value. An item of an excluded kind is
// counted in `excluded` and stored nowhere. Empties tblImportErrors first.
// `count` sizes the progress ("Processing Item List").
ImportResult ImportItemList(const ItemListSource& items, qint64 count, const ImportTarget& target,
                            const ProgressCallback& progress = {});

// Rebuilds tblPreview of the local database from an item list as ImportItemList would store
// it ("Preparing Preview"): a row for each item that gives an entry (its scan value, its
// full name, unit 1), then a row for each item it would reject or leave out (the reason,
// "item N" for its position in the list, no unit). Returns the number of rows. On failure
// tblPreview is left empty and the AppError thrown.
qint64 LoadItemListPreview(const ItemListSource& items, qint64 count,
                           const QString& localDatabasePath, const ProgressCallback& progress = {});

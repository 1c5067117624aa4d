// A single entry of tblScanReturn, checked and written in one transaction by the
// translation table's store.
#include "import/ScanEntry.h"

#include "store/Database.h"
#include "store/TranslationTableStore.h"

namespace {

TranslationItem itemOf(const ScanEntry& entry) {
    return {entry.scanValue, entry.returnValue, entry.description, entry.unit};
}

} // namespace

QString scanEntryProblem(const QString& databasePath, const ScanEntry& entry, int busyTimeoutMs) {
    Database db = Database::open(databasePath, busyTimeoutMs);
    return TranslationTableStore(db).itemProblem(itemOf(entry));
}

ScanEntryResult writeScanEntry(const QString& databasePath, const ScanEntry& entry, bool update,
                               int busyTimeoutMs) {
    Database db = Database::open(databasePath, busyTimeoutMs);
    switch (TranslationTableStore(db).upsert(itemOf(entry), update)) {
    case UpsertResult::Added:
        return ScanEntryResult::Added;
    case UpsertResult::Updated:
        return ScanEntryResult::Updated;
    case UpsertResult::Exists:
        break;
    }
    return ScanEntryResult::Exists;
}

QString storedReturnValue(const QString& databasePath, const QString& scanValue,
                          int busyTimeoutMs) {
    Database db = Database::open(databasePath, busyTimeoutMs);
    return TranslationTableStore(db).returnValueOf(scanValue);
}

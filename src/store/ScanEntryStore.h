// One entry of the translation table written on its own (a scan mapped by hand from the
// recent scans): the sizes of its fields, the entry added or (when its scan value exists
// already, compared without regard to letter case) replaced, and the stored return value
// of a scan value. Each operation is one short use of the database with bound values.
#pragma once

#include "store/Database.h"

#include <QString>

struct ScanEntry {
    QString scanValue;
    QString returnValue;
    QString description;
    double unit = 1.0;
};

enum class ScanEntryResult {
    Added,
    Updated,
    Exists, // the scan value is there already and updating was not allowed: nothing changed
};

// The sizes of the text fields an entry fills; 0 for a field without a size.
struct ScanEntryFieldSizes {
    int scanValue = 0;
    int returnValue = 0;
    int description = 0;
};

class ScanEntryStore {
public:
    // Opens the database at `databasePath`; a lock another connection holds is waited for
    // `busyTimeoutMs` before an operation fails with ErrNo::kDatabaseLocked.
    ScanEntryStore(const QString& databasePath, int busyTimeoutMs);

    ScanEntryFieldSizes fieldSizes() const;

    // In one transaction: adds the entry to tblScanReturn, or when its scan value exists
    // already, updates that row's return value, description and unit (keeping the stored
    // scan value) if `update`, else changes nothing and answers Exists. Throws the engine's
    // error; nothing is written then.
    ScanEntryResult write(const ScanEntry& entry, bool update);

    // The stored return value of the entry whose scan value equals `scanValue` without
    // regard to letter case; empty when there is none.
    QString storedReturnValue(const QString& scanValue);

private:
    bool exists(const QString& scanValue);
    void run(const QString& sql, const ScanEntry& entry);

    Database m_db;
};

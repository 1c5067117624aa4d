// A scan turned into the value typed in its place and a unit of measure: the rule of
// keyboard wedge mode and of scans the translation table does not hold, over the table's
// lookup store (which holds the database open between scans).
#pragma once

#include "store/TranslationLookupStore.h"

#include <QString>

struct Translation {
    QString value;
    double unit = 1.0;
    bool found = false; // a row of the table gave it
};

class TranslationLookup {
public:
    // The longest a lookup waits for another program's lock before giving up.
    static constexpr int kLookupBusyTimeoutMs = TranslationLookupStore::kLookupBusyTimeoutMs;

    // Opens the translation table of a database (see TranslationLookupStore::open).
    void open(const QString& databasePath) { m_store.open(databasePath); }
    // Closes the table and its database; never fails. Lookups need open() again.
    void close() noexcept { m_store.close(); }
    // False also while a replaced file could not be opened again (the next lookup retries).
    bool isOpen() const { return m_store.isOpen(); }

    // Wedge mode (`asScan`): the scan itself with unit 1, the table is not consulted.
    // Otherwise the row whose ScanValue equals the scan without regard to letter case
    // gives its ReturnValue and Unit; no row gives the scan itself with unit 1. A row
    // without a ReturnValue gives the scan itself, a row without a Unit gives unit 1.
    // Throws the engine's error (also when the table is not open and a lookup is needed);
    // ErrNo::kDatabaseLocked while another program holds a lock.
    Translation translate(const QString& scan, bool asScan);

private:
    TranslationLookupStore m_store;
};

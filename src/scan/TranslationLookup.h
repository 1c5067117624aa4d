// The translation table held open for lookups: tblScanReturn of one database as a table
// recordset on its PrimaryKey index, and the rule that turns a scan into the value typed
// in its place and a unit of measure.
#pragma once

#include "store/Database.h"
#include "store/Recordset.h"

#include <QString>
#include <optional>

struct Translation {
    QString value;
    double unit = 1.0;
};

class TranslationLookup {
public:
    TranslationLookup() = default;
    ~TranslationLookup();
    TranslationLookup(const TranslationLookup&) = delete;
    TranslationLookup& operator=(const TranslationLookup&) = delete;

    // Opens the database and its tblScanReturn with the index PrimaryKey. Throws the
    // engine's error; on failure nothing stays open.
    void open(const QString& databasePath);
    // Closes the table, then the database; never fails.
    void close() noexcept;
    bool isOpen() const { return m_table.has_value(); }

    // Wedge mode (`asScan`): the scan itself with unit 1, the table is not consulted.
    // Otherwise the row whose ScanValue equals the scan without regard to letter case
    // gives its ReturnValue and Unit; no row gives the scan itself with unit 1. A row
    // without a ReturnValue gives the scan itself, a row without a Unit gives unit 1.
    // Throws the engine's error (also when the table is not open and a seek is needed).
    Translation translate(const QString& scan, bool asScan);

private:
    std::optional<Database> m_db;
    std::optional<Recordset> m_table;
};

// The translation table held open for lookups: tblScanReturn of one database as a table
// recordset on its PrimaryKey index, and the rule that turns a scan into the value typed
// in its place and a unit of measure.
//
// Lookups run on the GUI thread, so a lock held by another program on a shared database
// is met with a short wait only: the lookup fails with ErrNo::kDatabaseLocked and the
// caller decides when to try again. A database file replaced under the program (a backup
// renamed over it) is noticed at the next lookup and opened afresh. On a database server
// the one connection is kept for every lookup; a lookup on a connection the server dropped
// fails with ErrNo::kServerConnection, and the next lookup connects again.
#pragma once

#include "store/Database.h"
#include "store/Recordset.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

struct Translation {
    QString value;
    double unit = 1.0;
    bool found = false; // a row of the table gave it
};

class TranslationLookup {
public:
    // The longest a lookup waits for another program's lock before giving up.
    static constexpr int kLookupBusyTimeoutMs = 10;

    TranslationLookup() = default;
    ~TranslationLookup();
    TranslationLookup(const TranslationLookup&) = delete;
    TranslationLookup& operator=(const TranslationLookup&) = delete;

    // Opens the database and its tblScanReturn with the index PrimaryKey. Throws the
    // engine's error; on failure nothing stays open, and each later lookup tries to open
    // the same database again (until close()).
    void open(const QString& databasePath);
    // Closes the table, then the database; never fails. Lookups need open() again.
    void close() noexcept;
    // False also while a replaced file could not be opened again (the next lookup retries).
    bool isOpen() const { return m_table.has_value(); }

    // Wedge mode (`asScan`): the scan itself with unit 1, the table is not consulted.
    // Otherwise the row whose ScanValue equals the scan without regard to letter case
    // gives its ReturnValue and Unit; no row gives the scan itself with unit 1. A row
    // without a ReturnValue gives the scan itself, a row without a Unit gives unit 1.
    // Throws the engine's error (also when the table is not open and a seek is needed);
    // ErrNo::kDatabaseLocked while another program holds a lock.
    Translation translate(const QString& scan, bool asScan);

private:
    // Which file a path names at this moment: a file renamed over it is another file.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t file = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };
    static std::optional<FileIdentity> identityOf(const QByteArray& encodedPath);

    void openTable(const QString& databasePath, int busyTimeoutMs);
    void closeTable() noexcept;
    void reopenWhenReplaced();

    QString m_path;           // as given to open(); empty while closed on purpose
    QByteArray m_encodedPath; // the opened file, ready for a stat at each lookup
    std::optional<FileIdentity> m_identity;
    bool m_server = false; // on a database server: no file to watch
    std::optional<Database> m_db;
    std::optional<Recordset> m_table;
};

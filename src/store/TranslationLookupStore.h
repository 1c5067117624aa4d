// The translation table as scanning reads it: one database held open, and one prepared
// statement that finds the row of tblScanReturn whose ScanValue equals a scan without
// regard to letter case (the lookup the table's PrimaryKey index serves).
//
// Lookups run on the GUI thread, so a lock held by another program on a shared database
// is met with a short wait only: the lookup fails with ErrNo::kDatabaseLocked and the
// caller decides when to try again. A database file replaced under the program (a backup
// renamed over it) is noticed at the next lookup and opened afresh. On a database server
// the one connection is kept for every lookup; a lookup on a connection the server dropped
// fails with ErrNo::kServerConnection, and the next lookup connects again.
#pragma once

#include "core/AppError.h"
#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The row a lookup found. A row written by hand or before a field existed may lack a value.
struct StoredTranslation {
    std::optional<QString> returnValue;
    std::optional<double> unit;
};

class TranslationLookupStore {
public:
    // The longest a lookup waits for another program's lock before giving up.
    static constexpr int kLookupBusyTimeoutMs = 10;

    TranslationLookupStore() = default;
    ~TranslationLookupStore();
    TranslationLookupStore(const TranslationLookupStore&) = delete;
    TranslationLookupStore& operator=(const TranslationLookupStore&) = delete;

    // Opens the database and checks its tblScanReturn and the table's PrimaryKey index.
    // Throws the engine's error; on failure nothing stays open, and each later lookup tries
    // to open the same database again (until close()).
    void open(const QString& databasePath);
    // Closes the database; never fails. Lookups need open() again.
    void close() noexcept;
    // False also while a replaced file could not be opened again (the next lookup retries).
    bool isOpen() const { return m_db.has_value(); }

    // The row whose ScanValue equals `scan` without regard to letter case; nothing when there
    // is none. Throws the engine's error (also when nothing is open); ErrNo::kDatabaseLocked
    // while another program holds a lock; ErrNo::kTypeMismatch for a Unit that is no number.
    std::optional<StoredTranslation> find(const QString& scan);

    // Whether the failure `e` of a lookup means the database at `databasePath` has gone
    // away (its server dropped the connection or cannot be reached, or its file is no
    // longer there) rather than that it refused this lookup.
    static bool isGone(const QString& databasePath, const AppError& e);

private:
    // Which file a path names at this moment: a file renamed over it is another file.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t file = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };
    static std::optional<FileIdentity> identityOf(const QByteArray& encodedPath);

    void openDatabase(const QString& databasePath, int busyTimeoutMs);
    void closeDatabase() noexcept;
    void reopenWhenReplaced();

    QString m_path;           // as given to open(); empty while closed on purpose
    QByteArray m_encodedPath; // the opened file, ready for a stat at each lookup
    std::optional<FileIdentity> m_identity;
    bool m_server = false; // on a database server: no file to watch
    // Declared after the database, so that the statement goes first.
    std::optional<Database> m_db;
    std::optional<Statement> m_find;
};

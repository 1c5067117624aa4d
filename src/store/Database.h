// The program's database engine: SQLite 3 inside the files the program has always used
// (dbscan.mdb, accsys.mdb, CmdKeys.mdb), with the operations the program relies on.
#pragma once

#include "store/EngineSql.h"
#include "store/Recordset.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <initializer_list>
#include <memory>

namespace store_detail {
struct Connection;
class Stmt;
class PgCopy;
} // namespace store_detail

// Field type codes of the desktop engine.
namespace FieldType {
constexpr int kYesNo = 1;
constexpr int kInteger = 3;
constexpr int kLong = 4;
constexpr int kDouble = 7;
constexpr int kText = 10;
constexpr int kMemo = 12;
} // namespace FieldType

struct FieldInfo {
    QString name;
    int type = 0; // field type code
    int size = 0; // maximum length of a text field, 0 when unlimited
};

// A prepared statement for bulk work (imports): bind, run, reset, run again.
class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    void bind(int index, const QVariant& value); // 1-based
    // Binds a text without building a QVariant or a QString (the bulk path of imports).
    void bindText(int index, QStringView text);
    // Runs the statement to its end (or to its first row); true when a row is ready.
    bool step();
    // Rows the last completed INSERT, UPDATE or DELETE of the connection changed (this
    // statement's, when read right after its step).
    qint64 changes() const;
    QVariant column(int index) const; // 0-based, on the current row
    void reset();

private:
    friend class Database;
    explicit Statement(std::unique_ptr<store_detail::Stmt> s);
    std::unique_ptr<store_detail::Stmt> m_stmt;
};

// Rows streamed into a table of a server database with COPY (the bulk path of imports on a
// server). Destroyed before finish(), the copy is abandoned and the transaction it ran in
// fails, so that it can only roll back.
class CopyIn {
public:
    CopyIn(CopyIn&&) noexcept;
    CopyIn& operator=(CopyIn&&) noexcept;
    ~CopyIn();

    // One row, its values in the order of the columns named; a null view is NULL.
    void addRow(std::initializer_list<QStringView> values);
    // Ends the copy; throws the server's error when it refused a row.
    void finish();

private:
    friend class Database;
    explicit CopyIn(std::unique_ptr<store_detail::PgCopy> c);
    std::unique_ptr<store_detail::PgCopy> m_copy;
};

class Database {
public:
    // How long a statement waits for a lock another connection holds before it fails with
    // ErrNo::kDatabaseLocked.
    static constexpr int kDefaultBusyTimeoutMs = 5000;

    // Opens an existing database; a path without extension means ".mdb". Fails when the
    // file is missing, is not a database, or is damaged. A postgresql:// (or postgres://)
    // URI opens a shared database on a PostgreSQL server instead; its password comes from
    // ~/.pgpass or PGPASSWORD, and a URI that holds one is refused.
    static Database open(const QString& path, int busyTimeoutMs = kDefaultBusyTimeoutMs);

    // Whether a path names a database on a server (a postgresql:// or postgres:// URI).
    static bool isServerUri(const QString& path);
    // Whether the server a URI names accepts connections now (no login is tried).
    static bool serverReachable(const QString& uri);
    // A path or URI as it may be shown or logged: a password in a URI becomes "***".
    static QString displayPath(const QString& path);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();

    const QString& path() const;
    bool isOpen() const;
    void close();
    // Changes the lock wait of this connection (0: a lock fails at once).
    void setBusyTimeout(int ms);

    // The statements of the program, each written for both engines (EngineSql): the SQLite
    // text goes through the program's dialect, the server's runs exactly as written. Values
    // reach them only as bound parameters. A statement with no text for this engine fails.
    //
    // An updatable result (when it reads one table) unless a snapshot is asked for.
    Recordset openRecordset(const EngineSql& sql,
                            RecordsetType type = RecordsetType::Default) const;
    // Returns the rows the statement changed.
    int execute(const EngineSql& sql);
    // For repeated runs with bound values.
    Statement prepare(const EngineSql& sql);

    // A table name gives a table recordset; an SQL text gives an updatable result (when
    // it reads one table) unless a snapshot is asked for.
    //
    // The SQL texts taken here are the program's dialect, written for SQLite alone: on a
    // server they fail (kInvalidOperation), naming the statement; a table name works on both.
    Recordset openRecordset(const QString& source,
                            RecordsetType type = RecordsetType::Default) const;
    // Runs an SQL statement of the program's dialect on SQLite; returns the rows it changed.
    int execute(const QString& sql);
    // Prepares an SQL text (program dialect) on SQLite for repeated runs with bound values.
    Statement prepare(const QString& sql);
    // Prepares SQL written for this engine itself (work that only one engine does, such as
    // a maintenance command on a file), run as written: no dialect, no translation.
    Statement prepareNative(const QString& sql);
    // Whether the database is on a server.
    bool isServer() const;
    // Whether the table's PrimaryKey index on a server holds its keys folded as SQLite's
    // NOCASE folds them (what the key comparisons of a store's server statements fold to);
    // false on a file and for a table an earlier version keyed on the plain field.
    bool serverKeyFolded(const QString& table) const;
    // Starts a COPY of rows into `table` (`columns` in the order addRow gives them) of a
    // database on a server; fails on a SQLite file.
    CopyIn copyIn(const QString& table, const QStringList& columns);

    QStringList tableNames() const;
    QList<FieldInfo> fields(const QString& table) const; // fails when the table is missing

    // Appends a field; the size counts only for text fields (type 10) and when above 0.
    void createField(const QString& table, const QString& name, int type, int size);

    // Transactions for bulk writes.
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();

    // A transaction for one scope: every write made while it lives is kept only when
    // commit() is reached; leaving the scope otherwise (an early return, an exception)
    // rolls them back.
    class Transaction {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        void commit();

    private:
        Database& m_db;
        bool m_done = false;
    };

    // A compacted copy of a database at a new path (the target must not exist yet).
    static void compactDatabase(const QString& sourcePath, const QString& targetPath);
    // Checks a database and, when damaged, rebuilds it in place from every row that can
    // still be read. Returns the number of rows that could not be saved (0 when sound).
    static long long repairDatabase(const QString& path);

private:
    friend void createServerTable(Database&, const QString&, const QList<FieldInfo>&,
                                  const QString&);
    friend void initSharedServer(const QString&, const QString&);
    friend void upgradeServerKeys(Database&);
    explicit Database(std::shared_ptr<store_detail::Connection> c);
    const std::shared_ptr<store_detail::Connection>& conn() const;
    std::shared_ptr<store_detail::Connection> m_conn;
};

// Internals shared by the engine's classes: the shared connection, statements and the
// translation of SQLite failures into the program's error numbers.
#pragma once

#include "core/AppError.h"
#include "store/EngineSql.h"
#include "store/PgSupport.h"
#include "store/Recordset.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <utility>
#include <vector>

namespace store_detail {

// One open SQLite connection, shared by a database handle and its recordsets so that a
// recordset never outlives the connection it reads.
struct Connection {
    sqlite3* db = nullptr;
    QString path;                // a server's URI without its password
    std::unique_ptr<PgState> pg; // set when the database is on a PostgreSQL server
    // The device and inode of the database file as opened, for checkFileInPlace().
    std::optional<std::pair<unsigned long long, unsigned long long>> fileIdentity;
    ~Connection();
};
using ConnectionPtr = std::shared_ptr<Connection>;

// Opens a SQLite connection as every connection of the program is opened: the file at
// `filePath` exactly as given (no extension added, no letter case resolved), extended
// result codes, the lock wait, and the schema of the file treated as data, never as code:
// defensive mode (no writes to the schema or to the engine's own pages, no journal turned
// off) and no function or virtual table in a trigger, view or index other than the
// engine's harmless ones. `path` is the name failures show.
ConnectionPtr openSqlite(const QString& filePath, const QString& path, int flags,
                         int busyTimeoutMs);

// An error for a failed SQLite call, numbered like the desktop engine's errors and with a
// description naming the file and, where known, the table or field.
[[noreturn]] void throwSqlite(const Connection& c, int rc, const QString& context = {});
AppError sqliteError(const Connection& c, int rc, const QString& context = {});

// The device and inode of the file at `path` (nullopt when there is none).
std::optional<std::pair<unsigned long long, unsigned long long>>
fileIdentityOf(const QString& path);
// Throws when the connection's database file is no longer the file its path names (deleted,
// renamed, or another file renamed over it): what would be committed would not be stored
// where the program looks for it.
void checkFileInPlace(const Connection& c);

// A prepared statement, finalised on destruction.
class Stmt {
public:
    Stmt() = default;
    // A text of the program's statements already in SQLite's dialect; refused on a server.
    // Throws on a prepare failure.
    Stmt(const ConnectionPtr& c, const QString& sqliteSql);
    // The text for the connection's engine, run as written (neither is adapted); fails when
    // the statement has none for that engine.
    Stmt(const ConnectionPtr& c, const EngineSql& sql);
    ~Stmt();
    Stmt(Stmt&& o) noexcept;
    Stmt& operator=(Stmt&& o) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr || m_pg != nullptr; }
    void bind(int index, const QVariant& v);
    // Binds text as UTF-8 kept in this statement until the parameter is bound again.
    void bindText(int index, QStringView text);
    bool step(); // true: a row is ready; false: done; throws on failure
    void reset();
    int columnCount() const { return m_pg ? m_pg->columnCount() : sqlite3_column_count(m_stmt); }
    QVariant column(int i) const;
    QString columnName(int i) const;
    // The table and table field a result column shows; empty when it is computed.
    QString columnTable(int i) const;
    QString columnOrigin(int i) const;
    // Rows changed by the last run.
    long long changes() const;
    bool onServer() const { return m_pg != nullptr; }

private:
    void prepareSqlite(const QString& sql);

    ConnectionPtr m_conn;
    sqlite3_stmt* m_stmt = nullptr;
    std::vector<QByteArray> m_text; // UTF-8 of the parameters bound by bindText
    std::unique_ptr<PgStmt> m_pg;
};

// Field type codes of the desktop engine, derived from a declared column type.
int typeCodeOf(const QString& declaredType);
// Maximum length of a text field from its declared type, 0 when none.
int textSizeOf(const QString& declaredType);

struct ColumnInfo {
    QString name;
    QString declaredType;
    int typeCode = 0;
    int textSize = 0;
};
QList<ColumnInfo> tableColumns(const ConnectionPtr& c, const QString& table);
// The table's name as stored, matched without regard to letter case; empty when missing.
QString storedTableName(const ConnectionPtr& c, const QString& table);

// Opens recordsets for the database handle.
struct RecordsetFactory {
    static Recordset table(const ConnectionPtr& c, const QString& name, bool readOnly);
    // `sql` holds the text for each engine as that engine runs it.
    static Recordset query(const ConnectionPtr& c, const EngineSql& sql, bool readOnly);
};

} // namespace store_detail

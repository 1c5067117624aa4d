// The PostgreSQL side of the engine: a shared database on a server, named by a
// postgresql:// URI, reached through libpq. The engine's classes call these where the
// server differs from SQLite (the catalogue, row ids, errors, the SQL dialect).
#pragma once

#include "core/AppError.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace store_detail {

struct Connection;
using ConnectionPtr = std::shared_ptr<Connection>;
struct ColumnInfo;

// What a server connection keeps beside the libpq handle.
struct PgState {
    pg_conn* conn = nullptr;
    QHash<unsigned, QString> relNames; // table oid -> name
    ~PgState();
};

// postgresql://... or postgres://...
bool isServerUri(const QString& path);
// The URI as it may be shown: each password libpq would read in it (and a client key's
// pass phrase) replaced by "***"; nothing after the scheme when that cannot be done.
QString redactUri(const QString& uri);
// Whether libpq reads a password (or a client key's pass phrase) in the address.
bool serverAddressHoldsPassword(const QString& uri);
// The libpq keywords and values to connect to the address with, the address itself last
// (so that its own keywords win). A server that is not on this computer (as the address
// writes its host: neither a socket, "localhost" nor a loopback address) is reached with
// TLS and a checked certificate (sslmode=verify-full) unless the address sets sslmode.
// Throws AppError (kServerConnection) for an address libpq cannot read, one holding a
// password, and one that sets sslmode=disable, allow or prefer for such a server.
std::vector<std::pair<QByteArray, QByteArray>> serverConnectOptions(const QString& uri);

bool serverReachable(const QString& uri);
ConnectionPtr openServer(const QString& uri, int lockTimeoutMs);

// A text expression folded as SQLite's NOCASE folds it (the letters A-Z alone, whatever the
// server's locale), in the byte order NOCASE sorts by: the expression of every PrimaryKey on
// the server, so that a key unique in SQLite is unique there and seeks use the index.
QString serverKeyFold(const QString& expr);
// The ON CONFLICT target that names the PrimaryKey on the folded `column`.
QString serverKeyConflict(const QString& column);
// Makes the function behind serverKeyFold() in the current schema when it is missing.
void serverEnsureKeyFold(const ConnectionPtr& c);
// The unique index <table>_PrimaryKey on the folded `column`.
void serverCreateKeyIndex(const ConnectionPtr& c, const QString& table, const QString& column);
// Whether the table's PrimaryKey indexes the folded column (false also when it has none).
bool serverKeyIsFolded(const ConnectionPtr& c, const QString& table);

// A statement written once, in the program's dialect, refused on a server: the server runs
// only statements written for it (EngineSql).
AppError notWrittenForServer(const Connection& c, const QString& sql);

// A failed call on the server, numbered like the engine's other failures; the text never
// holds a password.
AppError serverError(const Connection& c, const pg_result* r, const QString& context = {});

// One statement on the server, its text run as written: parameters kept as text, the whole
// result fetched at the first step.
class PgStmt {
public:
    PgStmt(const ConnectionPtr& c, const QString& sql);
    ~PgStmt();
    PgStmt(const PgStmt&) = delete;
    PgStmt& operator=(const PgStmt&) = delete;

    void bind(int index, const QVariant& v);
    bool step();
    void reset();
    int columnCount();
    QVariant column(int i) const;
    QString columnName(int i);
    // The table and table field a result column shows; empty when it is computed.
    QString columnTable(int i);
    QString columnOrigin(int i);
    long long changes() const { return m_changes; }

private:
    void run();
    void describe();

    ConnectionPtr m_conn;
    QByteArray m_sql;
    std::vector<QByteArray> m_params;
    std::vector<bool> m_null;
    pg_result* m_res = nullptr;
    pg_result* m_desc = nullptr;
    int m_row = -1;
    long long m_changes = 0;
};

QStringList serverTableNames(const ConnectionPtr& c);
QString serverStoredTableName(const ConnectionPtr& c, const QString& table);
QList<ColumnInfo> serverTableColumns(const ConnectionPtr& c, const QString& table);
// The column of the table's PrimaryKey index; empty when it has none.
QString serverPrimaryKeyColumn(const ConnectionPtr& c, const QString& table);
// The column type for a field type code of the desktop engine.
QString serverColumnType(int typeCode);
void serverCreateField(const ConnectionPtr& c, const QString& table, const QString& name,
                       int typeCode, int size);
bool serverInTransaction(const Connection& c);

// A COPY into a table, fed one row at a time. Rows are sent in blocks; destroyed before
// finish(), the copy is abandoned so that the connection is usable again and the
// transaction it ran in rolls back.
class PgCopy {
public:
    PgCopy(const ConnectionPtr& c, const QString& table, const QStringList& columns);
    ~PgCopy();
    PgCopy(const PgCopy&) = delete;
    PgCopy& operator=(const PgCopy&) = delete;

    void addRow(std::initializer_list<QStringView> values); // a null view is NULL
    // One row of values as an engine reads them (text, numbers, yes/no; null is NULL).
    void addRow(const QList<QVariant>& values);
    void finish();

private:
    void endRow();
    void flush();

    ConnectionPtr m_conn;
    QByteArray m_buffer;
    bool m_open = false;
};

} // namespace store_detail

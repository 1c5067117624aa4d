// Opening databases, statements, schema lists, compaction and repair on SQLite.
#include "store/Database.h"

#include "store/FileCase.h"
#include "store/PgSupport.h"
#include "store/SqlDialect.h"
#include "store/SqliteSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <optional>
#include <set>

using namespace store_detail;

namespace {

QString withDefaultExtension(const QString& path) {
    const QFileInfo fi(path);
    return fi.suffix().isEmpty() ? path + QStringLiteral(".mdb") : path;
}

// A statement of the program for the engine of a connection: the SQLite text in the
// program's dialect adapted, the server's as written.
EngineSql forEngine(const EngineSql& sql) {
    return EngineSql{sql.sqlite.isEmpty() ? QString() : adaptSql(sql.sqlite), sql.server};
}

// A text of the program's dialect written for SQLite alone.
EngineSql sqliteOnly(const Connection& c, const QString& sql) {
    if (c.pg) {
        throw notWrittenForServer(c, sql);
    }
    return EngineSql{adaptSql(sql), {}};
}

ConnectionPtr openConnection(const QString& givenPath, bool create,
                             int busyTimeoutMs = Database::kDefaultBusyTimeoutMs) {
    QString path = QDir::fromNativeSeparators(withDefaultExtension(givenPath));
    if (!create) {
        // "dbScan" is dbscan.mdb, and a stored path may name its folders in any case.
        path = resolveFileCase(path);
    }
    const QFileInfo fi(path);
    if (!create && !fi.isFile()) {
        throw AppError(ErrNo::kDatabaseNotFound,
                       QStringLiteral("Could not find file '%1'.").arg(path));
    }
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    ConnectionPtr c = openSqlite(fi.filePath(), path, flags, busyTimeoutMs);
    // Reading the schema proves the file is a database; a damaged or foreign file fails here.
    {
        Stmt probe(c, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        probe.step();
    }
    c->fileIdentity = fileIdentityOf(c->path);
    // A database that may sit on a network share must use the rollback journal.
    {
        Stmt mode(c, QStringLiteral("PRAGMA journal_mode"));
        if (mode.step() && mode.column(0).toString().compare(u"wal", Qt::CaseInsensitive) == 0) {
            mode.reset();
            Stmt toDelete(c, QStringLiteral("PRAGMA journal_mode=DELETE"));
            try {
                toDelete.step();
            } catch (const AppError& e) {
                // Another connection is reading it in write-ahead mode: an import on a local
                // file is running (imports never use that mode on a network share). This
                // connection joins the mode; the last one to leave switches it back.
                if (e.number != ErrNo::kDatabaseLocked) {
                    throw;
                }
            }
        }
    }
    return c;
}

} // namespace

// --- Statement ------------------------------------------------------------------------

Statement::Statement(std::unique_ptr<Stmt> s) : m_stmt(std::move(s)) {}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

void Statement::bind(int index, const QVariant& value) {
    m_stmt->bind(index, value);
}
void Statement::bindText(int index, QStringView text) {
    m_stmt->bindText(index, text);
}
bool Statement::step() {
    return m_stmt->step();
}
qint64 Statement::changes() const {
    return m_stmt->changes();
}
QVariant Statement::column(int index) const {
    return m_stmt->column(index);
}
void Statement::reset() {
    m_stmt->reset();
}

// --- Database -------------------------------------------------------------------------

Database::Database(std::shared_ptr<Connection> c) : m_conn(std::move(c)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

bool Database::isServerUri(const QString& path) {
    return store_detail::isServerUri(path);
}

bool Database::serverReachable(const QString& uri) {
    return store_detail::serverReachable(uri);
}

QString Database::displayPath(const QString& path) {
    return store_detail::isServerUri(path) ? redactUri(path) : path;
}

Database Database::open(const QString& path, int busyTimeoutMs) {
    if (store_detail::isServerUri(path)) {
        return Database(openServer(path, busyTimeoutMs));
    }
    return Database(openConnection(path, false, busyTimeoutMs));
}

const std::shared_ptr<Connection>& Database::conn() const {
    if (!m_conn) {
        throw AppError(ErrNo::kObjectClosed, QStringLiteral("The database is closed."));
    }
    return m_conn;
}

const QString& Database::path() const {
    return conn()->path;
}

bool Database::isOpen() const {
    return m_conn != nullptr;
}

void Database::close() {
    m_conn.reset();
}

void Database::setBusyTimeout(int ms) {
    if (conn()->pg) {
        Stmt st(m_conn,
                EngineSql{{}, QStringLiteral("SELECT set_config('lock_timeout', $1, false)")});
        // 0 is "wait for ever" on the server; here it means "fail at once".
        st.bind(1, QString::number(std::max(ms, 1)));
        st.step();
        return;
    }
    sqlite3_busy_timeout(conn()->db, ms);
}

Recordset Database::openRecordset(const QString& source, RecordsetType type) const {
    const ConnectionPtr& c = conn();
    const QString s = source.trimmed();
    const bool isName = !s.isEmpty() && !s.contains(u' ') && !s.contains(u'\t') &&
                        !s.contains(u'\n') && !s.contains(u'\r');
    if (isName && type != RecordsetType::Snapshot && type != RecordsetType::Dynaset) {
        return RecordsetFactory::table(c, s, false);
    }
    if (type == RecordsetType::Table) {
        throw AppError(ErrNo::kNotATable,
                       QStringLiteral("A table recordset needs a table name, not a query."));
    }
    if (isName) {
        const QString stored = storedTableName(c, s);
        if (stored.isEmpty()) {
            throw AppError(ErrNo::kTableNotFound,
                           QStringLiteral("Cannot find the table '%1' in '%2'.").arg(s, c->path));
        }
        const QString all = QStringLiteral("SELECT * FROM ") + quoteIdentifier(stored);
        return RecordsetFactory::query(c, EngineSql{all, all}, type == RecordsetType::Snapshot);
    }
    return RecordsetFactory::query(c, sqliteOnly(*c, source), type == RecordsetType::Snapshot);
}

Recordset Database::openRecordset(const EngineSql& sql, RecordsetType type) const {
    if (type == RecordsetType::Table) {
        throw AppError(ErrNo::kNotATable,
                       QStringLiteral("A table recordset needs a table name, not a query."));
    }
    return RecordsetFactory::query(conn(), forEngine(sql), type == RecordsetType::Snapshot);
}

namespace {

int runToEnd(Stmt& st) {
    while (st.step()) {
    }
    return static_cast<int>(st.changes());
}

} // namespace

int Database::execute(const QString& sql) {
    Stmt st(conn(), sqliteOnly(*conn(), sql));
    return runToEnd(st);
}

int Database::execute(const EngineSql& sql) {
    Stmt st(conn(), forEngine(sql));
    return runToEnd(st);
}

Statement Database::prepare(const QString& sql) {
    return Statement(std::make_unique<Stmt>(conn(), sqliteOnly(*conn(), sql)));
}

Statement Database::prepare(const EngineSql& sql) {
    return Statement(std::make_unique<Stmt>(conn(), forEngine(sql)));
}

Statement Database::prepareNative(const QString& sql) {
    return Statement(std::make_unique<Stmt>(conn(), EngineSql{sql, sql}));
}

bool Database::isServer() const {
    return conn()->pg != nullptr;
}

bool Database::serverKeyFolded(const QString& table) const {
    return conn()->pg != nullptr && serverKeyIsFolded(conn(), table);
}

CopyIn Database::copyIn(const QString& table, const QStringList& columns) {
    const ConnectionPtr& c = conn();
    if (!c->pg) {
        throw AppError(ErrNo::kInvalidOperation,
                       QStringLiteral("'%1' is not a database server.").arg(c->path));
    }
    return CopyIn(std::make_unique<PgCopy>(c, table, columns));
}

CopyIn::CopyIn(std::unique_ptr<store_detail::PgCopy> c) : m_copy(std::move(c)) {}
CopyIn::CopyIn(CopyIn&&) noexcept = default;
CopyIn& CopyIn::operator=(CopyIn&&) noexcept = default;
CopyIn::~CopyIn() = default;

void CopyIn::addRow(std::initializer_list<QStringView> values) {
    m_copy->addRow(values);
}

void CopyIn::finish() {
    m_copy->finish();
}

QStringList Database::tableNames() const {
    if (conn()->pg) {
        return serverTableNames(m_conn);
    }
    Stmt st(conn(), QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT "
                                   "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
    QStringList names;
    while (st.step()) {
        names << st.column(0).toString();
    }
    return names;
}

QList<FieldInfo> Database::fields(const QString& table) const {
    const ConnectionPtr& c = conn();
    const QString stored = storedTableName(c, table);
    if (stored.isEmpty()) {
        throw AppError(ErrNo::kTableNotFound,
                       QStringLiteral("Cannot find the table '%1' in '%2'.").arg(table, c->path));
    }
    QList<FieldInfo> out;
    for (const ColumnInfo& ci : tableColumns(c, stored)) {
        out.append(FieldInfo{ci.name, ci.typeCode, ci.textSize});
    }
    return out;
}

void Database::createField(const QString& table, const QString& name, int type, int size) {
    const ConnectionPtr& c = conn();
    const QString stored = storedTableName(c, table);
    if (stored.isEmpty()) {
        throw AppError(ErrNo::kTableNotFound,
                       QStringLiteral("Cannot find the table '%1' in '%2'.").arg(table, c->path));
    }
    if (c->pg) {
        for (const ColumnInfo& ci : tableColumns(c, stored)) {
            if (ci.name.compare(name, Qt::CaseInsensitive) == 0) {
                throw AppError(ErrNo::kFieldExists,
                               QStringLiteral("The field '%1' already exists in table '%2' of "
                                              "'%3'.")
                                   .arg(name, stored, c->path));
            }
        }
        if (type != FieldType::kText && type != FieldType::kMemo && type != FieldType::kDouble &&
            type != FieldType::kYesNo && type != FieldType::kInteger && type != FieldType::kLong) {
            throw AppError(ErrNo::kInvalidFieldType,
                           QStringLiteral("Invalid field data type %1 for the field '%2' of "
                                          "table '%3'.")
                               .arg(type)
                               .arg(name, stored));
        }
        serverCreateField(c, stored, name, type, size);
        return;
    }
    QString decl;
    switch (type) {
    case FieldType::kText:
        decl = size > 0 ? QStringLiteral("TEXT(%1) COLLATE NOCASE").arg(size)
                        : QStringLiteral("TEXT COLLATE NOCASE");
        break;
    case FieldType::kMemo:
        decl = QStringLiteral("MEMO COLLATE NOCASE");
        break;
    case FieldType::kDouble:
        decl = QStringLiteral("DOUBLE");
        break;
    case FieldType::kYesNo:
        decl = QStringLiteral("YESNO");
        break;
    case FieldType::kInteger:
        decl = QStringLiteral("INTEGER");
        break;
    case FieldType::kLong:
        decl = QStringLiteral("LONG");
        break;
    default:
        throw AppError(ErrNo::kInvalidFieldType,
                       QStringLiteral("Invalid field data type %1 for the field '%2' of table "
                                      "'%3'.")
                           .arg(type)
                           .arg(name, stored));
    }
    for (const ColumnInfo& ci : tableColumns(c, stored)) {
        if (ci.name.compare(name, Qt::CaseInsensitive) == 0) {
            throw AppError(ErrNo::kFieldExists,
                           QStringLiteral("The field '%1' already exists in table '%2' of "
                                          "'%3'.")
                               .arg(name, stored, c->path));
        }
    }
    Stmt st(c, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                   .arg(quoteIdentifier(stored), quoteIdentifier(name), decl));
    st.step();
}

void Database::beginTransaction() {
    Stmt st(conn(), EngineSql{QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("BEGIN")});
    st.step();
}

void Database::commitTransaction() {
    const ConnectionPtr& c = conn();
    // Changes committed into a file that is no longer at its path are lost to the program:
    // checked before the commit (nothing is stored), and after it, as the commit may have
    // waited for a lock meanwhile.
    if (!c->pg) {
        checkFileInPlace(*c);
    }
    Stmt st(c, EngineSql{QStringLiteral("COMMIT"), QStringLiteral("COMMIT")});
    st.step();
    if (!c->pg) {
        checkFileInPlace(*c);
    }
}

void Database::rollbackTransaction() {
    if (m_conn &&
        (m_conn->pg ? serverInTransaction(*m_conn) : !sqlite3_get_autocommit(m_conn->db))) {
        Stmt st(m_conn, EngineSql{QStringLiteral("ROLLBACK"), QStringLiteral("ROLLBACK")});
        st.step();
    }
}

Database::Transaction::Transaction(Database& db) : m_db(db) {
    m_db.beginTransaction();
}

Database::Transaction::~Transaction() {
    if (m_done) {
        return;
    }
    try {
        m_db.rollbackTransaction();
    } catch (...) {
        // Nothing can be reported from here; SQLite rolls back on its own when the
        // connection closes.
    }
}

void Database::Transaction::commit() {
    m_db.commitTransaction();
    m_done = true;
}

void Database::compactDatabase(const QString& sourcePath, const QString& targetPath) {
    const QString target = QDir::toNativeSeparators(withDefaultExtension(targetPath));
    if (QFileInfo::exists(resolveFileCase(target))) {
        throw AppError(ErrNo::kDatabaseExists,
                       QStringLiteral("Database '%1' already exists.").arg(target));
    }
    ConnectionPtr c = openConnection(sourcePath, false);
    Stmt st(c, QStringLiteral("VACUUM INTO ?1"));
    st.bind(1, target);
    try {
        st.step();
    } catch (...) {
        QFile::remove(target);
        throw;
    }
}

namespace {

constexpr qint64 kFirstRowId = std::numeric_limits<qint64>::min();
constexpr qint64 kLastRowId = std::numeric_limits<qint64>::max();
// An unreadable stretch of a table without an index is walked row id by row id only up to
// this length; a longer one (the table's last page, a damaged root) counts as one row.
constexpr quint64 kMaxWalkedStretch = quint64(1) << 20;

// The row ids of a table as its complete (not partial) indexes hold them. Indexes live on
// pages of their own, so they still tell which rows a damaged table page held. Empty when
// no index can be read to its end.
std::optional<std::set<qint64>> rowIdsFromIndexes(const ConnectionPtr& from, const QString& table) {
    std::optional<std::set<qint64>> ids;
    QStringList indexes;
    {
        Stmt list(from, QStringLiteral("PRAGMA index_list(%1)").arg(quoteIdentifier(table)));
        while (list.step()) {
            if (list.column(4).toInt() == 0) {
                indexes << list.column(1).toString();
            }
        }
    }
    for (const QString& index : indexes) {
        std::set<qint64> found;
        try {
            Stmt read(from, QStringLiteral("SELECT rowid FROM %1 INDEXED BY %2")
                                .arg(quoteIdentifier(table), quoteIdentifier(index)));
            while (read.step()) {
                found.insert(read.column(0).toLongLong());
            }
        } catch (const AppError&) {
            continue; // a damaged index tells nothing for sure
        }
        if (!ids) {
            ids.emplace();
        }
        ids->insert(found.begin(), found.end());
    }
    return ids;
}

// Copies every readable row of one table, in row id order, into the same table of the
// fresh database, and counts the rows it could not copy. Reading in order stops at a
// damaged page; the salvage then finds the first row id after which the table reads
// again and tries each row id in between on its own, so that no readable row is skipped.
// Which row ids the stretch held comes from the table's indexes; without one, every row
// id in the stretch is taken to have held a row, as the engine numbers rows without gaps
// unless rows were deleted.
class TableSalvage {
public:
    TableSalvage(const ConnectionPtr& from, const ConnectionPtr& to, const QString& table)
        : m_to(to), m_knownIds(rowIdsFromIndexes(from, table)) {
        const QString q = quoteIdentifier(table);
        m_columns = static_cast<int>(tableColumns(from, table).size());
        QStringList marks;
        for (int i = 1; i <= m_columns; ++i) {
            marks << QStringLiteral("?%1").arg(i);
        }
        // A row the rebuilt unique indexes refuse is not saved and is counted as lost.
        m_insert = Stmt(
            to, QStringLiteral("INSERT OR IGNORE INTO %1 VALUES (%2)").arg(q, marks.join(u',')));
        m_scan = Stmt(
            from, QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid > ?1 ORDER BY rowid").arg(q));
        m_probe = Stmt(from, QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid = ?1").arg(q));
        m_next = Stmt(
            from,
            QStringLiteral("SELECT rowid FROM %1 WHERE rowid > ?1 ORDER BY rowid LIMIT 1").arg(q));
    }

    long long run() {
        qint64 after = kFirstRowId;
        while (!scanFrom(after)) {
            const qint64 resume = readableAfter(after);
            walkStretch(after, resume);
            if (resume == kLastRowId) {
                break;
            }
            after = resume;
        }
        return m_lost;
    }

private:
    // Copies the rows after a row id up to the end (true) or up to a damaged page (false,
    // with `after` on the last row copied).
    bool scanFrom(qint64& after) {
        m_scan.reset();
        m_scan.bind(1, after);
        try {
            while (m_scan.step()) {
                after = m_scan.column(0).toLongLong();
                save(m_scan);
            }
            return true;
        } catch (const AppError&) {
            m_scan.reset();
            return false;
        }
    }

    bool canReadAfter(qint64 id) {
        m_next.reset();
        m_next.bind(1, id);
        try {
            m_next.step();
            m_next.reset();
            return true;
        } catch (const AppError&) {
            m_next.reset();
            return false;
        }
    }

    // The smallest row id after which the table reads again; kLastRowId when none.
    qint64 readableAfter(qint64 damaged) {
        qint64 bad = damaged;
        qint64 good = kLastRowId;
        for (quint64 jump = 1;; jump = std::min<quint64>(jump * 2, quint64(kLastRowId))) {
            const qint64 at = quint64(kLastRowId) - quint64(bad) <= jump
                                  ? kLastRowId
                                  : static_cast<qint64>(quint64(bad) + jump);
            if (canReadAfter(at)) {
                good = at;
                break;
            }
            if (at == kLastRowId) {
                return kLastRowId;
            }
            bad = at;
        }
        while (quint64(good) - quint64(bad) > 1) {
            const qint64 mid =
                static_cast<qint64>(quint64(bad) + (quint64(good) - quint64(bad)) / 2);
            (canReadAfter(mid) ? good : bad) = mid;
        }
        return good;
    }

    // Tries each row that may lie in (after, upto] on its own.
    void walkStretch(qint64 after, qint64 upto) {
        if (m_knownIds) {
            for (auto it = m_knownIds->upper_bound(after); it != m_knownIds->end() && *it <= upto;
                 ++it) {
                probe(*it);
            }
            return;
        }
        // Without an index a stretch at the start is walked from the first row id the
        // engine gives.
        const qint64 first = after < 0 ? 1 : after + 1;
        if (upto < first) {
            return;
        }
        if (quint64(upto) - quint64(first) >= kMaxWalkedStretch) {
            ++m_lost;
            return;
        }
        for (qint64 id = first;; ++id) {
            probe(id);
            if (id == upto) {
                break;
            }
        }
    }

    void probe(qint64 id) {
        m_probe.reset();
        m_probe.bind(1, id);
        try {
            if (m_probe.step()) {
                save(m_probe);
            }
        } catch (const AppError&) {
            ++m_lost;
        }
        m_probe.reset();
    }

    void save(const Stmt& row) {
        m_insert.reset();
        for (int i = 0; i < m_columns; ++i) {
            m_insert.bind(i + 1, row.column(i + 1));
        }
        m_insert.step();
        if (sqlite3_changes(m_to->db) == 0) {
            ++m_lost;
        }
    }

    ConnectionPtr m_to;
    std::optional<std::set<qint64>> m_knownIds;
    int m_columns = 0;
    Stmt m_insert, m_scan, m_probe, m_next;
    long long m_lost = 0;
};

} // namespace

long long Database::repairDatabase(const QString& path) {
    ConnectionPtr c = openConnection(path, false);
    {
        Stmt check(c, QStringLiteral("PRAGMA integrity_check"));
        if (check.step() && check.column(0).toString() == u"ok") {
            return 0;
        }
    }
    const QString fresh = c->path + QStringLiteral(".repair");
    QFile::remove(fresh);
    long long lost = 0;
    {
        ConnectionPtr out = openConnection(fresh, true);
        // Tables and their indexes come first, so that the salvaged rows meet the same
        // unique keys as before; views and triggers come last, so that no trigger fires
        // on the salvage itself.
        Stmt schema(c, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT "
                                      "NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                      "ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 "
                                      "ELSE 2 END, rowid"));
        QStringList tables;
        QStringList later;
        while (schema.step()) {
            const QString type = schema.column(0).toString();
            const QString sql = schema.column(2).toString();
            if (type == u"table" || type == u"index") {
                Stmt create(out, sql);
                create.step();
                if (type == u"table") {
                    tables << schema.column(1).toString();
                }
            } else {
                later << sql;
            }
        }
        Database target(out);
        Transaction tx(target);
        for (const QString& t : tables) {
            lost += TableSalvage(c, out, t).run();
        }
        tx.commit();
        for (const QString& sql : later) {
            try {
                Stmt create(out, sql);
                create.step();
            } catch (const AppError&) {
                // A view or trigger that no longer fits its tables is left out; it holds
                // no rows.
            }
        }
    }
    const QString original = c->path;
    c.reset();
    // The damaged file steps aside before the repaired one takes its name, and comes back
    // if that fails, so the database never vanishes from under its name.
    const QString aside = original + QStringLiteral(".damaged");
    QFile::remove(aside);
    const bool replaced = QFile::rename(original, aside) && QFile::rename(fresh, original);
    if (!replaced) {
        if (!QFileInfo::exists(original)) {
            QFile::rename(aside, original);
        }
        throw AppError(ErrNo::kDatabaseDamaged,
                       QStringLiteral("The repaired copy of '%1' could not replace the "
                                      "damaged file; it was kept as '%2'.")
                           .arg(original, fresh));
    }
    QFile::remove(aside);
    return lost;
}

// Opening databases, statements, schema lists, compaction and repair on SQLite.
#include "Database.h"

#include "SqlDialect.h"
#include "SqliteSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace store_detail;

namespace {

constexpr int kBusyTimeoutMs = 5000;

QString withDefaultExtension(const QString& path) {
    const QFileInfo fi(path);
    return fi.suffix().isEmpty() ? path + QStringLiteral(".mdb") : path;
}

// File names are matched without regard to letter case, as users and stored paths expect
// ("dbScan" is dbscan.mdb) even on file systems that tell case apart.
QString resolveCase(const QString& path) {
    const QFileInfo fi(path);
    if (fi.exists()) {
        return path;
    }
    const QDir dir = fi.dir();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries) {
        if (e.compare(fi.fileName(), Qt::CaseInsensitive) == 0) {
            return dir.filePath(e);
        }
    }
    return path;
}

ConnectionPtr openConnection(const QString& givenPath, bool create) {
    auto c = std::make_shared<Connection>();
    c->path = resolveCase(QDir::fromNativeSeparators(withDefaultExtension(givenPath)));
    const QFileInfo fi(c->path);
    if (!create && !fi.isFile()) {
        throw AppError(ErrNo::kDatabaseNotFound,
                       QStringLiteral("Could not find file '%1'.").arg(c->path));
    }
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc =
        sqlite3_open_v2(QFile::encodeName(fi.filePath()).constData(), &c->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        throwSqlite(*c, rc);
    }
    sqlite3_extended_result_codes(c->db, 1);
    sqlite3_busy_timeout(c->db, kBusyTimeoutMs);
    // Reading the schema proves the file is a database; a damaged or foreign file fails here.
    {
        Stmt probe(c, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        probe.step();
    }
    // A database that may sit on a network share must use the rollback journal.
    {
        Stmt mode(c, QStringLiteral("PRAGMA journal_mode"));
        if (mode.step() && mode.column(0).toString().compare(u"wal", Qt::CaseInsensitive) == 0) {
            mode.reset();
            Stmt toDelete(c, QStringLiteral("PRAGMA journal_mode=DELETE"));
            toDelete.step();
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
bool Statement::step() {
    return m_stmt->step();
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

Database Database::open(const QString& path) {
    return Database(openConnection(path, false));
}

const std::shared_ptr<Connection>& Database::conn() const {
    if (!m_conn) {
        throw AppError(3420, QStringLiteral("The database is closed."));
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

Recordset Database::openRecordset(const QString& source, RecordsetType type) const {
    const ConnectionPtr& c = conn();
    const QString s = source.trimmed();
    const bool isName = !s.isEmpty() && !s.contains(u' ') && !s.contains(u'\t') &&
                        !s.contains(u'\n') && !s.contains(u'\r');
    if (isName && type != RecordsetType::Snapshot && type != RecordsetType::Dynaset) {
        return RecordsetFactory::table(c, s, false);
    }
    if (type == RecordsetType::Table) {
        throw AppError(3219, QStringLiteral("A table recordset needs a table name, not a query."));
    }
    if (isName) {
        if (storedTableName(c, s).isEmpty()) {
            throw AppError(ErrNo::kTableNotFound,
                           QStringLiteral("Cannot find the table '%1' in '%2'.").arg(s, c->path));
        }
        return RecordsetFactory::query(c, QStringLiteral("SELECT * FROM ") + quoteIdentifier(s),
                                       type == RecordsetType::Snapshot);
    }
    return RecordsetFactory::query(c, source, type == RecordsetType::Snapshot);
}

int Database::execute(const QString& sql) {
    const ConnectionPtr& c = conn();
    Stmt st(c, adaptSql(sql));
    while (st.step()) {
    }
    return sqlite3_changes(c->db);
}

Statement Database::prepare(const QString& sql) {
    return Statement(std::make_unique<Stmt>(conn(), adaptSql(sql)));
}

QStringList Database::tableNames() const {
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
        throw AppError(3259,
                       QStringLiteral("Invalid field data type %1 for the field '%2' of table "
                                      "'%3'.")
                           .arg(type)
                           .arg(name, stored));
    }
    for (const ColumnInfo& ci : tableColumns(c, stored)) {
        if (ci.name.compare(name, Qt::CaseInsensitive) == 0) {
            throw AppError(3191, QStringLiteral("The field '%1' already exists in table '%2' of "
                                                "'%3'.")
                                     .arg(name, stored, c->path));
        }
    }
    Stmt st(c, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                   .arg(quoteIdentifier(stored), quoteIdentifier(name), decl));
    st.step();
}

void Database::beginTransaction() {
    Stmt st(conn(), QStringLiteral("BEGIN IMMEDIATE"));
    st.step();
}

void Database::commitTransaction() {
    Stmt st(conn(), QStringLiteral("COMMIT"));
    st.step();
}

void Database::rollbackTransaction() {
    if (m_conn && !sqlite3_get_autocommit(m_conn->db)) {
        Stmt st(m_conn, QStringLiteral("ROLLBACK"));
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
    if (QFileInfo::exists(target)) {
        throw AppError(3204, QStringLiteral("Database '%1' already exists.").arg(target));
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

// Copies every readable row of one table into the same table of the fresh database.
long long salvageTable(const ConnectionPtr& from, const ConnectionPtr& to, const QString& table) {
    const QString q = quoteIdentifier(table);
    const QList<ColumnInfo> cols = tableColumns(from, table);
    QStringList marks;
    for (int i = 1; i <= cols.size(); ++i) {
        marks << QStringLiteral("?%1").arg(i);
    }
    Stmt ins(to, QStringLiteral("INSERT OR IGNORE INTO %1 VALUES (%2)").arg(q, marks.join(u',')));
    Stmt read(from,
              QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid > ?1 ORDER BY rowid").arg(q));
    long long lost = 0;
    qint64 last = std::numeric_limits<qint64>::min();
    qint64 jump = 1;
    for (int attempts = 0; attempts < 256;) {
        read.reset();
        read.bind(1, last);
        try {
            while (read.step()) {
                last = read.column(0).toLongLong();
                ins.reset();
                for (int i = 0; i < cols.size(); ++i) {
                    ins.bind(i + 1, read.column(i + 1));
                }
                ins.step();
                jump = 1;
            }
            break;
        } catch (const AppError&) {
            // Skip past the damaged page and go on with the rows after it.
            ++lost;
            ++attempts;
            if (last == std::numeric_limits<qint64>::min()) {
                last = 0;
            }
            last += jump;
            jump *= 2;
        }
    }
    return lost;
}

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
        Stmt schema(c, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT "
                                      "NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                      "ORDER BY CASE type WHEN 'table' THEN 0 ELSE 1 END, rowid"));
        QStringList tables;
        QStringList later;
        while (schema.step()) {
            const QString sql = schema.column(2).toString();
            if (schema.column(0).toString() == u"table") {
                Stmt create(out, sql);
                create.step();
                tables << schema.column(1).toString();
            } else {
                later << sql;
            }
        }
        Stmt begin(out, QStringLiteral("BEGIN"));
        begin.step();
        for (const QString& t : tables) {
            lost += salvageTable(c, out, t);
        }
        Stmt commit(out, QStringLiteral("COMMIT"));
        commit.step();
        for (const QString& sql : later) {
            try {
                Stmt create(out, sql);
                create.step();
            } catch (const AppError&) {
                // An index whose rows clash after salvage is left out rather than losing rows.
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
        throw AppError(3049, QStringLiteral("The repaired copy of '%1' could not replace the "
                                            "damaged file; it was kept as '%2'.")
                                 .arg(original, fresh));
    }
    QFile::remove(aside);
    return lost;
}

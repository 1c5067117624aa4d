// SQLite plumbing for the engine: statements, values, and error numbers.
#include "store/SqliteSupport.h"

#include "store/SqlDialect.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace store_detail {

// Carries SQL from the program to the connection's engine and brings values and failures back in
// the program's own terms. A statement is compiled once on a shared connection, then goes through
// rounds of bind, step, column and reset; when the connection is a server's, those calls are
// handed to the server statement instead. A failed SQLite call ends in sqliteError, which turns
// the result code, and where the code says too little the message text, into a numbered error
// naming the file. The schema helpers at the end run on the same statements and give tables and
// columns as the cursors need them.
Connection::~Connection() {
    if (db) {
        // The v2 close accepts statements that are still open: SQLite then keeps the handle until
        // the last of them is finalised.
        sqlite3_close_v2(db);
    }
}

namespace {

AppError movedError(const QString& file) {
    return AppError(ErrNo::kDatabaseNotFound,
                    QStringLiteral("The database '%1' was deleted, renamed or replaced by another "
                                   "file while in use: the changes are not stored in it.")
                        .arg(file));
}

} // namespace

std::optional<std::pair<unsigned long long, unsigned long long>>
fileIdentityOf(const QString& path) {
#ifdef Q_OS_UNIX
    // A path that cannot be read gives nullopt, the same answer as on systems where no identity is
    // taken, so callers must treat nullopt as "unknown" and not as a value of its own.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return std::pair<unsigned long long, unsigned long long>{st.st_dev, st.st_ino};
#else
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

void checkFileInPlace(const Connection& c) {
    if (c.db == nullptr) {
        return;
    }
    // SQLite compares the file it holds open with the one the path names now.
    int moved = 0;
    // A result other than SQLITE_OK means the check could not be made, and counts as not moved.
    if (sqlite3_file_control(c.db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
        moved != 0) {
        throw movedError(c.path);
    }
    // The same file on another device (a share mounted over the folder) is another file.
    if (c.fileIdentity && fileIdentityOf(c.path) != c.fileIdentity) {
        // A path that no longer leads to a file gives nullopt, which differs from a stored
        // identity, so that case ends here too. A connection whose fileIdentity was not filled in
        // skips this test; openSqlite leaves it empty for its caller to set.
        throw movedError(c.path);
    }
}

ConnectionPtr openSqlite(const QString& filePath, const QString& path, int flags,
                         int busyTimeoutMs) {
    auto c = std::make_shared<Connection>();
    c->path = path;
    // SQLite normally hands back a handle even when opening fails. It is stored in the connection
    // at once, so the error message can still be read from it and the destructor closes it when
    // the exception unwinds.
    const int rc = sqlite3_open_v2(QFile::encodeName(filePath).constData(), &c->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        throwSqlite(*c, rc);
    }
    // Without this, calls return just the primary code, and sqliteError could not tell a duplicate
    // key from another broken constraint.
    sqlite3_extended_result_codes(c->db, 1);
    // Set before anything reads the schema: a database file may come from anywhere (a
    // restored backup, a shared file), and what it declares must not act in the program.
    int defensive = 0;
    // Both variables start at the opposite of the wanted setting, and SQLite writes the setting in
    // force into them. An option that is accepted but does not take effect is therefore caught as
    // well as one the library does not know.
    int trusted = 1;
    if (sqlite3_db_config(c->db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK ||
        sqlite3_db_config(c->db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted) != SQLITE_OK ||
        defensive != 1 || trusted != 0) {
        throw AppError(ErrNo::kEngine,
                       QStringLiteral("The database engine cannot protect '%1' from what the "
                                      "file declares; it was not opened.")
                           .arg(path));
    }
    // While another connection holds a lock, SQLite retries for this many milliseconds before a
    // call fails with SQLITE_BUSY.
    sqlite3_busy_timeout(c->db, busyTimeoutMs);
    return c;
}

// Decides by result code first and by message text afterwards. The message belongs to the
// connection and the next SQLite call on it may replace it, so this must run before any cleanup of
// the failed statement.
AppError sqliteError(const Connection& c, int rc, const QString& context) {
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067 = 8 *
    // 256 + 19, and 2067 & 0xff gives 19, SQLITE_CONSTRAINT.
    const int primary = rc & 0xff;
    const QString msg = c.db ? QString::fromUtf8(sqlite3_errmsg(c.db)) : QString();
    const QString file = c.path;
    const QString where = context.isEmpty() ? QString() : context + QStringLiteral(": ");
    switch (primary) {
    case SQLITE_NOTADB:
        return AppError(ErrNo::kNotADatabase,
                        QStringLiteral("Unrecognized database format '%1'.").arg(file));
    case SQLITE_CORRUPT:
        return AppError(ErrNo::kDatabaseDamaged,
                        QStringLiteral("The database '%1' is damaged and needs repair.").arg(file));
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return AppError(ErrNo::kDatabaseLocked,
                        QStringLiteral("Could not lock file '%1': it is in use.").arg(file));
    case SQLITE_CANTOPEN:
        return AppError(ErrNo::kDatabaseNotFound,
                        QStringLiteral("Could not find file '%1'.").arg(file));
    case SQLITE_READONLY:
    case SQLITE_PERM:
        // Tested on the full code, because the primary code alone would report a moved file as a
        // read-only one.
        if (rc == SQLITE_READONLY_DBMOVED) {
            return movedError(file);
        }
        return AppError(
            ErrNo::kNotUpdatable,
            QStringLiteral("%1Cannot update: the database '%2' is read-only.").arg(where, file));
    case SQLITE_FULL:
        return AppError(ErrNo::kEngine,
                        QStringLiteral("%1The disk holding '%2' is full.").arg(where, file));
    case SQLITE_IOERR: {
        // SQLite reports a write refused for want of room (a quota, a file size limit)
        // as a bare I/O error; the user needs to hear that the disk is full.
        const int sysErrno = c.db ? sqlite3_system_errno(c.db) : 0;
        // Other I/O errors leave the switch and end in the general error at the bottom, which
        // carries SQLite's own message.
        if (sysErrno == ENOSPC || sysErrno == EFBIG
#ifdef EDQUOT
            || sysErrno == EDQUOT
#endif
        ) {
            return AppError(ErrNo::kEngine,
                            QStringLiteral("%1The disk holding '%2' is full.").arg(where, file));
        }
        break;
    }
    case SQLITE_CONSTRAINT:
        // Other constraints, such as NOT NULL or CHECK, are no duplicates and go on to the general
        // error.
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
            return AppError(ErrNo::kDuplicateKey,
                            QStringLiteral("%1The change would create a duplicate value in the "
                                           "index PrimaryKey (%2).")
                                .arg(where, file));
        }
        break;
    default:
        break;
    }
    // From here the message decides, since SQLite reports a missing table and bad syntax under the
    // same general code. For "no such table: Orders" the captured part is "Orders".
    static const QRegularExpression noTable(QStringLiteral("^no such table: (.*)$"));
    static const QRegularExpression noColumn(QStringLiteral("^(?:no such column|table \\S+ has no "
                                                            "column named): ?(.*)$"));
    if (auto m = noTable.match(msg); m.hasMatch()) {
        return AppError(
            ErrNo::kTableNotFound,
            QStringLiteral("Cannot find the table '%1' in '%2'.").arg(m.captured(1), file));
    }
    if (auto m = noColumn.match(msg); m.hasMatch()) {
        return AppError(ErrNo::kFieldNotFound,
                        QStringLiteral("%1Cannot find the field '%2' in '%3'.")
                            .arg(where, m.captured(1), file));
    }
    // "unrecognized" covers SQLite's "unrecognized token" message, given for text it cannot split
    // into tokens.
    if (msg.contains(QStringLiteral("syntax error")) ||
        msg.contains(QStringLiteral("unrecognized"))) {
        return AppError(
            ErrNo::kSqlSyntax,
            QStringLiteral("%1Syntax error in query (%2) on '%3'.").arg(where, msg, file));
    }
    return AppError(ErrNo::kEngine,
                    QStringLiteral("%1Database error on '%2': %3").arg(where, file, msg));
}

void throwSqlite(const Connection& c, int rc, const QString& context) {
    throw sqliteError(c, rc, context);
}

Stmt::Stmt(const ConnectionPtr& c, const QString& sqliteSql) : m_conn(c) {
    if (sqliteSql.trimmed().isEmpty()) {
        throw AppError(ErrNo::kSqlSyntax, QStringLiteral("The SQL text is empty."));
    }
    // A plain text is in SQLite's dialect, so it is refused here before it could reach a server.
    if (c->pg) {
        throw notWrittenForServer(*c, sqliteSql);
    }
    prepareSqlite(sqliteSql);
}

Stmt::Stmt(const ConnectionPtr& c, const EngineSql& sql) : m_conn(c) {
    const QString& text = c->pg ? sql.server : sql.sqlite;
    // Blank texts for both engines are an error in the statement itself. A blank text for just the
    // connected engine means the operation does not exist there, which the next test reports under
    // another number.
    if (sql.sqlite.trimmed().isEmpty() && sql.server.trimmed().isEmpty()) {
        throw AppError(ErrNo::kSqlSyntax, QStringLiteral("The SQL text is empty."));
    }
    if (text.trimmed().isEmpty()) {
        throw AppError(ErrNo::kInvalidOperation,
                       c->pg ? QStringLiteral("The shared database on the server '%1' cannot do "
                                              "this; only a local database file can.")
                                   .arg(c->path)
                             : QStringLiteral("The database '%1' cannot do this; only a shared "
                                              "database on a server can.")
                                   .arg(c->path));
    }
    if (c->pg) {
        m_pg = std::make_unique<PgStmt>(c, text);
        return;
    }
    prepareSqlite(text);
}

// Compiles the text into m_stmt. Both callers are constructors, and the destructor does not run
// for an object whose constructor throws, so each failure after a successful compile must finalise
// m_stmt by hand.
void Stmt::prepareSqlite(const QString& sql) {
    const ConnectionPtr& c = m_conn;
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    // The persistent flag tells SQLite that the statement will be kept and run many times. The
    // tail pointer points into utf8, which must therefore live until the loop below has read it.
    const int rc = sqlite3_prepare_v3(c->db, utf8.constData(), static_cast<int>(utf8.size()),
                                      SQLITE_PREPARE_PERSISTENT, &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        // The error is built before the finalise, while the connection still holds the message of
        // the failed compile.
        const AppError e = sqliteError(*c, rc);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw e;
    }
    // A text with nothing to run, such as a lone comment or ";", compiles without error but yields
    // no statement.
    if (!m_stmt) {
        throw AppError(ErrNo::kSqlSyntax, QStringLiteral("The SQL text is empty."));
    }
    // One statement per text: a second statement after ';' is refused rather than run.
    if (tail) {
        for (const char* p = tail; *p; ++p) {
            // "SELECT 1; " passes, since only a space follows the semicolon, while "SELECT 1;
            // SELECT 2" fails at the second S. A comment after the semicolon is refused too.
            if (*p != ';' && !QChar::isSpace(static_cast<unsigned char>(*p))) {
                sqlite3_finalize(m_stmt);
                m_stmt = nullptr;
                throw AppError(ErrNo::kSqlSyntax,
                               QStringLiteral("Characters found after the end of the SQL "
                                              "statement on '%1'.")
                                   .arg(c->path));
            }
        }
    }
}

Stmt::~Stmt() {
    if (m_stmt) {
        // This runs before the members are destroyed, so m_conn still holds the connection open.
        sqlite3_finalize(m_stmt);
    }
}

// Moving the vector hands over its buffers without copying them, so the addresses that bindText
// gave to SQLite stay valid in the new object. The source must lose its m_stmt, or both
// destructors would finalise the same statement.
Stmt::Stmt(Stmt&& o) noexcept
    : m_conn(std::move(o.m_conn)), m_stmt(o.m_stmt), m_text(std::move(o.m_text)),
      m_pg(std::move(o.m_pg)) {
    o.m_stmt = nullptr;
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
    if (this != &o) {
        if (m_stmt) {
            // The old statement goes first, while its connection and the text buffers bound to it
            // are still in place.
            sqlite3_finalize(m_stmt);
        }
        m_conn = std::move(o.m_conn);
        m_stmt = o.m_stmt;
        m_text = std::move(o.m_text);
        o.m_stmt = nullptr;
        m_pg = std::move(o.m_pg);
    }
    return *this;
}

// Parameters are numbered from 1, whereas result columns count from 0. SQLite refuses to bind on a
// statement that has been stepped and not reset, so a repeated run needs reset, then bind, then
// step.
void Stmt::bind(int index, const QVariant& v) {
    if (m_pg) {
        m_pg->bind(index, v);
        return;
    }
    int rc = SQLITE_OK;
    if (v.isNull() || !v.isValid()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
            // True is stored as -1, matching what adaptSql writes for the word True, so a bound
            // value and a literal compare equal.
            rc = sqlite3_bind_int(m_stmt, index, v.toBool() ? -1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::LongLong:
        case QMetaType::Long:
            rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, as the local array is
            // gone when this method returns.
            rc = sqlite3_bind_blob64(m_stmt, index, b.constData(),
                                     static_cast<sqlite3_uint64>(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // Types without a case of their own, dates among them, are bound in their text form.
            // The length is in bytes, two for each UTF-16 unit: "abc" gives 6.
            const QString s = v.toString();
            rc = sqlite3_bind_text16(m_stmt, index, s.utf16(), static_cast<int>(s.size() * 2),
                                     SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK) {
        throwSqlite(*m_conn, rc);
    }
}

void Stmt::bindText(int index, QStringView text) {
    if (m_pg) {
        m_pg->bind(index, text.toString());
        return;
    }
    // The index sizes m_text below, so it is checked before use and not left for SQLite to refuse.
    if (index < 1 || index > sqlite3_bind_parameter_count(m_stmt)) {
        throwSqlite(*m_conn, SQLITE_RANGE);
    }
    // Growing the vector moves the byte arrays but not the heap memory they own, so texts already
    // bound to other parameters keep their addresses.
    if (m_text.size() < static_cast<std::size_t>(index)) {
        m_text.resize(static_cast<std::size_t>(index));
    }
    // The text is encoded here, into a buffer this statement keeps, rather than copied and
    // converted by SQLite on every run of a bulk statement.
    QByteArray& utf8 = m_text[static_cast<std::size_t>(index) - 1];
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The buffer is sized for the worst case, and the end pointer gives the length really used.
    // For "é" more than two bytes are reserved, but two are bound.
    utf8.resize(encoder.requiredSpace(text.size()));
    const char* end = encoder.appendToBuffer(utf8.data(), text);
    // SQLITE_STATIC means SQLite keeps the pointer without copying, so the buffer must stay
    // unchanged until the parameter is bound again or cleared.
    const int rc = sqlite3_bind_text64(m_stmt, index, utf8.constData(),
                                       static_cast<sqlite3_uint64>(end - utf8.constData()),
                                       SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) {
        throwSqlite(*m_conn, rc);
    }
}

bool Stmt::step() {
    if (m_pg) {
        return m_pg->step();
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // The extended code is read before the reset, which leaves the statement ready for another run
    // even though this one failed.
    const int ext = sqlite3_extended_errcode(m_conn->db);
    sqlite3_reset(m_stmt);
    throwSqlite(*m_conn, ext);
}

void Stmt::reset() {
    if (m_pg) {
        m_pg->reset();
        return;
    }
    sqlite3_reset(m_stmt);
    // A plain reset would keep the old values. Clearing them makes a parameter that is not bound
    // again null, and lets go of the buffers bound by bindText.
    sqlite3_clear_bindings(m_stmt);
}

// Returns copies, so a value stays usable after the next step or reset. Null gives an invalid
// QVariant, and yes/no fields come back as the integers -1 and 0, not as bool.
QVariant Stmt::column(int i) const {
    if (m_pg) {
        return m_pg->column(i);
    }
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(m_stmt, i);
        const int len = sqlite3_column_bytes(m_stmt, i);
        return QVariant(QByteArray(static_cast<const char*>(p), len));
    }
    default: {
        // The text is fetched before its length, because the fetch may convert the value to UTF-16
        // and the byte count must describe the converted form. Six bytes make three characters.
        const void* p = sqlite3_column_text16(m_stmt, i);
        const int len = sqlite3_column_bytes16(m_stmt, i);
        return QVariant(QString(reinterpret_cast<const QChar*>(p), len / 2));
    }
    }
}

QString Stmt::columnName(int i) const {
    return m_pg ? m_pg->columnName(i) : QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

QString Stmt::columnTable(int i) const {
    if (m_pg) {
        return m_pg->columnTable(i);
    }
    // SQLite gives a null pointer for an expression, which becomes an empty string here.
    const char* t = sqlite3_column_table_name(m_stmt, i);
    return t ? QString::fromUtf8(t) : QString();
}

QString Stmt::columnOrigin(int i) const {
    if (m_pg) {
        return m_pg->columnOrigin(i);
    }
    // The origin is the field's name in its table, whereas columnName gives the alias when the
    // query uses AS.
    const char* o = sqlite3_column_origin_name(m_stmt, i);
    return o ? QString::fromUtf8(o) : QString();
}

long long Stmt::changes() const {
    // SQLite keeps this count per connection, not per statement, so it must be read before another
    // insert, update or delete runs on the same connection.
    return m_pg ? m_pg->changes() : sqlite3_changes64(m_conn->db);
}

// Matches by prefix, so a length suffix does not matter: "varchar(20)" gives 10. The order of the
// tests counts wherever one prefix begins another.
int typeCodeOf(const QString& declaredType) {
    const QString t = declaredType.trimmed().toUpper();
    if (t.startsWith(u"TEXT") || t.startsWith(u"VARCHAR") || t.startsWith(u"CHAR")) {
        return 10;
    }
    if (t.startsWith(u"MEMO")) {
        return 12;
    }
    if (t.startsWith(u"DOUBLE") || t.startsWith(u"REAL") || t.startsWith(u"FLOAT")) {
        return 7;
    }
    if (t.startsWith(u"SINGLE")) {
        return 6;
    }
    if (t.startsWith(u"YESNO") || t.startsWith(u"BIT") || t.startsWith(u"BOOL")) {
        return 1;
    }
    if (t.startsWith(u"BYTE")) {
        return 2;
    }
    // INTEGER must come before the INT test below, which would otherwise claim it: "INTEGER" gives
    // 3 and "INT" gives 4.
    if (t.startsWith(u"INTEGER") || t.startsWith(u"SMALLINT") || t.startsWith(u"SHORT")) {
        return 3;
    }
    if (t.startsWith(u"LONG") || t.startsWith(u"INT")) {
        return 4;
    }
    if (t.startsWith(u"CURRENCY")) {
        return 5;
    }
    if (t.startsWith(u"DATE")) {
        return 8;
    }
    // Unknown types, and columns declared without a type, count as text.
    return 10;
}

int textSizeOf(const QString& declaredType) {
    // "TEXT(50)" gives 50, and plain "TEXT" gives 0.
    static const QRegularExpression size(
        QStringLiteral("^\\s*(?:TEXT|VARCHAR|CHAR)\\s*\\(\\s*(\\d+)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = size.match(declaredType);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QList<ColumnInfo> tableColumns(const ConnectionPtr& c, const QString& table) {
    if (c->pg) {
        return serverTableColumns(c, table);
    }
    Stmt st(c, QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    QList<ColumnInfo> cols;
    while (st.step()) {
        ColumnInfo ci;
        // In table_info, column 0 is the position, 1 the name and 2 the declared type.
        ci.name = st.column(1).toString();
        ci.declaredType = st.column(2).toString();
        ci.typeCode = typeCodeOf(ci.declaredType);
        ci.textSize = ci.typeCode == 10 ? textSizeOf(ci.declaredType) : 0;
        cols.append(ci);
    }
    return cols;
}

QString storedTableName(const ConnectionPtr& c, const QString& table) {
    if (c->pg) {
        return serverStoredTableName(c, table);
    }
    // NOCASE folds the letters A to Z alone, so "orders" finds "Orders" but an accented letter
    // must match exactly. Views are not found.
    Stmt st(c, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?1 "
                              "COLLATE NOCASE"));
    st.bind(1, table);
    return st.step() ? st.column(0).toString() : QString();
}

} // namespace store_detail

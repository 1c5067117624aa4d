// libpq plumbing for a shared database on a PostgreSQL server: connecting, statements,
// values, the catalogue and error numbers. Every table on the server carries a hidden
// identity column "rowid", so that the cursors walk and change rows by row id exactly as
// on SQLite; text fields are citext, so that keys compare without regard to letter case and
// a key unique in SQLite is unique on the server. A field's declared type (TEXT(255),
// YESNO, ...) is kept as the column's comment.
#include "store/PgSupport.h"

#include "core/ErrorNumbers.h"
#include "store/SqlDialect.h"
#include "store/SqliteSupport.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cstdlib>
#include <libpq-fe.h>

namespace store_detail {

namespace {

bool isWord(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// libpq's texts name hosts, users and databases but never a password; a password typed
// into the environment is scrubbed all the same, should a server echo it.
QString scrub(QString text) {
    const QByteArray env = qgetenv("PGPASSWORD");
    if (!env.isEmpty()) {
        text.replace(QString::fromUtf8(env), QStringLiteral("***"));
    }
    static const QRegularExpression inUri(
        QStringLiteral("(postgres(?:ql)?://[^:@/\\s]*):[^@\\s]*@"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(inUri, QStringLiteral("\\1:***@"));
    static const QRegularExpression keyword(QStringLiteral("password\\s*=\\s*\\S+"),
                                            QRegularExpression::CaseInsensitiveOption);
    text.replace(keyword, QStringLiteral("password=***"));
    return text.trimmed();
}

// A one-off query for the catalogue; throws on failure.
struct Result {
    PGresult* r = nullptr;
    ~Result() { PQclear(r); }
    int rows() const { return PQntuples(r); }
    QString at(int row, int col) const {
        return PQgetisnull(r, row, col) ? QString() : QString::fromUtf8(PQgetvalue(r, row, col));
    }
};

// Text on the server cannot hold U+0000, and libpq would end a parameter at it: such a
// value is refused rather than cut short.
QByteArray serverText(const QString& text) {
    if (text.contains(QChar(u'\0'))) {
        throw AppError(ErrNo::kConversionError,
                       QStringLiteral("A value holds a NUL character, which the shared database "
                                      "on the server cannot store."));
    }
    return text.toUtf8();
}

void query(const Connection& c, Result& out, const char* sql,
           std::initializer_list<QByteArray> params) {
    std::vector<const char*> values;
    for (const QByteArray& p : params) {
        values.push_back(p.constData());
    }
    out.r = PQexecParams(c.pg->conn, sql, static_cast<int>(values.size()), nullptr, values.data(),
                         nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(out.r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        throw serverError(c, out.r);
    }
}

// Words the program's SQL uses as keywords: never read as the name of a field that some
// other table in the schema may carry (a field "desc" or "order" made by another program).
const QSet<QString>& keywords() {
    static const QSet<QString> words{
        QStringLiteral("select"),    QStringLiteral("from"),      QStringLiteral("where"),
        QStringLiteral("and"),       QStringLiteral("or"),        QStringLiteral("not"),
        QStringLiteral("order"),     QStringLiteral("by"),        QStringLiteral("asc"),
        QStringLiteral("desc"),      QStringLiteral("limit"),     QStringLiteral("offset"),
        QStringLiteral("group"),     QStringLiteral("having"),    QStringLiteral("as"),
        QStringLiteral("on"),        QStringLiteral("join"),      QStringLiteral("inner"),
        QStringLiteral("outer"),     QStringLiteral("cross"),     QStringLiteral("full"),
        QStringLiteral("using"),     QStringLiteral("is"),        QStringLiteral("null"),
        QStringLiteral("in"),        QStringLiteral("like"),      QStringLiteral("between"),
        QStringLiteral("case"),      QStringLiteral("when"),      QStringLiteral("then"),
        QStringLiteral("else"),      QStringLiteral("end"),       QStringLiteral("insert"),
        QStringLiteral("into"),      QStringLiteral("values"),    QStringLiteral("update"),
        QStringLiteral("set"),       QStringLiteral("delete"),    QStringLiteral("create"),
        QStringLiteral("drop"),      QStringLiteral("alter"),     QStringLiteral("table"),
        QStringLiteral("distinct"),  QStringLiteral("union"),     QStringLiteral("all"),
        QStringLiteral("exists"),    QStringLiteral("returning"), QStringLiteral("true"),
        QStringLiteral("false"),     QStringLiteral("with"),      QStringLiteral("conflict"),
        QStringLiteral("do"),        QStringLiteral("nothing"),   QStringLiteral("over"),
        QStringLiteral("partition"), QStringLiteral("window"),    QStringLiteral("filter"),
        QStringLiteral("lateral"),   QStringLiteral("cast"),      QStringLiteral("temp"),
        QStringLiteral("begin"),     QStringLiteral("commit"),    QStringLiteral("rollback"),
        QStringLiteral("explain"),   QStringLiteral("escape"),    QStringLiteral("nulls")};
    return words;
}

// Functions whose names a table or field might also carry.
const QSet<QString>& functionNames() {
    static const QSet<QString> names{
        QStringLiteral("count"),    QStringLiteral("sum"),     QStringLiteral("min"),
        QStringLiteral("max"),      QStringLiteral("avg"),     QStringLiteral("lower"),
        QStringLiteral("upper"),    QStringLiteral("length"),  QStringLiteral("substr"),
        QStringLiteral("coalesce"), QStringLiteral("abs"),     QStringLiteral("round"),
        QStringLiteral("trim"),     QStringLiteral("replace"), QStringLiteral("left"),
        QStringLiteral("right")};
    return names;
}

// The field of a one-field index from its definition: CREATE UNIQUE INDEX ... USING btree
// ("ScanValue"), (orvane_nocase(("ScanValue")::text) COLLATE "C"), or (lower(...)).
QString indexedColumn(const QString& indexdef) {
    static const QRegularExpression column(QStringLiteral(
        R"(\((?:(?:[\w$]+\.)?(?:lower|orvane_nocase)\(\(?)?("(?:[^"]|"")+"|[a-z_][a-z0-9_$]*))"));
    const auto m = column.match(indexdef.mid(indexdef.indexOf(QStringLiteral("USING"))));
    if (!m.hasMatch()) {
        return {};
    }
    QString name = m.captured(1);
    if (name.startsWith(u'"')) {
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    return name;
}

// The SQL with the text of every '...' literal blanked (same length), so that patterns
// matched on it never start or end inside a literal.
QString maskLiterals(const QString& sql) {
    QString masked = sql;
    const int n = static_cast<int>(sql.size());
    int i = 0;
    while (i < n) {
        const QChar ch = sql.at(i);
        if (ch == u'"') {
            const int close = sql.indexOf(u'"', i + 1);
            i = close < 0 ? n : close + 1;
        } else if (ch == u'\'') {
            int j = i + 1;
            while (j < n && !(sql.at(j) == u'\'' && !(j + 1 < n && sql.at(j + 1) == u'\''))) {
                masked[j] = u'_';
                if (sql.at(j) == u'\'') {
                    masked[j + 1] = u'_';
                    ++j;
                }
                ++j;
            }
            i = j + 1;
        } else {
            ++i;
        }
    }
    return masked;
}

QString unquotedName(QString name) {
    if (name.startsWith(u'"')) {
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    return name.toLower();
}

struct Edit {
    qsizetype at;
    qsizetype length;
    QString text;
};

QString applyEdits(QString sql, const QList<Edit>& edits) {
    for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
        sql.replace(it->at, it->length, it->text);
    }
    return sql;
}

// SQLite compares and sorts a NOCASE field folding A-Z alone; the server's citext folds
// with the database's locale. A comparison of a folded key field with a value, and an
// ordering by one, are written against the fold of the key's index, so that they find what
// SQLite finds and use that index; a comparison marked COLLATE BINARY compares the bytes.
// The other COLLATE marks are dropped: citext compares without regard to case already.
QString foldKeys(const QString& sql, const QSet<QString>& keys) {
    static const QString name = QStringLiteral(R"((?:"(?:[^"]|"")+"|[A-Za-z_][\w$]*))");
    static const QString ends = QStringLiteral(
        R"((?=\s*(?:$|[),;]|(?:AND|OR|ORDER|LIMIT|GROUP|HAVING|THEN|WHEN|ELSE|END|RETURNING|UNION|OFFSET)\b)))");
    static const QRegularExpression comparison(
        QStringLiteral(
            R"((?<![\w$."])((?:%1\.)?(%1))\s*(<>|!=|<=|>=|=|<|>)\s*(\$\d+|'[^']*')(?:\s+COLLATE\s+(\w+))?)")
                .arg(name) +
            ends,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression before(
        QStringLiteral(R"((?:^|[(]|\b(?:WHERE|AND|OR|NOT|ON|WHEN|HAVING))\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression orderBy(
        QStringLiteral(R"(\bORDER\s+BY\s+((?:%1\.)?(%1)))").arg(name) +
            QStringLiteral(R"((?=\s*(?:$|[),;]|(?:ASC|DESC|NULLS|LIMIT|OFFSET)\b)))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression collate(QStringLiteral(R"(\s*\bCOLLATE ([a-z_0-9$]+)\b)"));

    QString out = sql;
    if (!keys.isEmpty()) {
        QString masked = maskLiterals(out);
        QList<Edit> edits;
        for (auto it = comparison.globalMatch(masked); it.hasNext();) {
            const auto m = it.next();
            const QString how = m.captured(5).toLower();
            if (!keys.contains(unquotedName(m.captured(2))) ||
                !before.match(QStringView(masked).left(m.capturedStart())).hasMatch() ||
                (!how.isEmpty() && how != u"nocase" && how != u"binary")) {
                continue;
            }
            const QString lhs = out.mid(m.capturedStart(1), m.capturedLength(1));
            const QString rhs = out.mid(m.capturedStart(4), m.capturedLength(4));
            const QString op = m.captured(3);
            edits.append(
                {m.capturedStart(), m.capturedLength(),
                 how == u"binary"
                     ? QStringLiteral("%1::text %2 %3::text COLLATE \"C\"").arg(lhs, op, rhs)
                     : QStringLiteral("%1 %2 orvane_nocase(%3)").arg(serverKeyFold(lhs), op, rhs)});
        }
        out = applyEdits(out, edits);
        masked = maskLiterals(out);
        edits.clear();
        for (auto it = orderBy.globalMatch(masked); it.hasNext();) {
            const auto m = it.next();
            if (keys.contains(unquotedName(m.captured(2)))) {
                edits.append({m.capturedStart(1), m.capturedLength(1),
                              serverKeyFold(out.mid(m.capturedStart(1), m.capturedLength(1)))});
            }
        }
        out = applyEdits(out, edits);
    }
    if (!out.contains(QStringLiteral("COLLATE "))) {
        return out;
    }
    const QString masked = maskLiterals(out);
    QList<Edit> edits;
    for (auto it = collate.globalMatch(masked); it.hasNext();) {
        const auto m = it.next();
        edits.append(
            {m.capturedStart(), m.capturedLength(),
             m.captured(1) == u"binary" ? QStringLiteral("::text COLLATE \"C\"") : QString()});
    }
    return applyEdits(out, edits);
}
} // namespace

PgState::~PgState() {
    if (conn) {
        PQfinish(conn);
    }
}

bool isServerUri(const QString& path) {
    const QString p = path.trimmed();
    return p.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
           p.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive);
}

namespace {

// The values of the URI's query items whose keyword is "password", also when the keyword is
// written with %-escapes (libpq reads it decoded): start and length of each.
QList<std::pair<qsizetype, qsizetype>> passwordValues(const QString& uri) {
    static const QRegularExpression item(QStringLiteral("[?&]([^=&#]*)=([^&#]*)"));
    QList<std::pair<qsizetype, qsizetype>> out;
    for (auto it = item.globalMatch(uri); it.hasNext();) {
        const auto m = it.next();
        if (QUrl::fromPercentEncoding(m.captured(1).toUtf8()).trimmed().toLower() == u"password") {
            out.append({m.capturedStart(2), m.capturedLength(2)});
        }
    }
    return out;
}

} // namespace

QString redactUri(const QString& uri) {
    QString out = uri;
    const auto values = passwordValues(out);
    for (auto it = values.crbegin(); it != values.crend(); ++it) {
        out.replace(it->first, it->second, QStringLiteral("***"));
    }
    return scrub(out);
}

bool serverReachable(const QString& uri) {
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const QByteArray u = uri.trimmed().toUtf8();
    const char* values[] = {"5", u.constData(), nullptr};
    return PQpingParams(keys, values, 1) == PQPING_OK;
}

ConnectionPtr openServer(const QString& givenUri, int lockTimeoutMs) {
    const QString uri = givenUri.trimmed();
    auto c = std::make_shared<Connection>();
    c->path = redactUri(uri);
    c->pg = std::make_unique<PgState>();
    const QUrl url(uri);
    if (!url.password().isEmpty() || !passwordValues(uri).isEmpty() ||
        uri.contains(QStringLiteral("password="), Qt::CaseInsensitive)) {
        throw AppError(ErrNo::kServerConnection,
                       QStringLiteral("The address '%1' holds a password. Keep the password in "
                                      "~/.pgpass or PGPASSWORD, never in the address.")
                           .arg(c->path));
    }
    // Keywords given first are overridden by the same keyword inside the URI.
    const char* keys[] = {"connect_timeout", "application_name", "client_encoding", "dbname",
                          nullptr};
    const QByteArray u = uri.toUtf8();
    const char* values[] = {"5", "orvane", "UTF8", u.constData(), nullptr};
    c->pg->conn = PQconnectdbParams(keys, values, 1);
    // Notices (an object that already exists, ...) are no failures and go to no terminal.
    PQsetNoticeProcessor(
        c->pg->conn, [](void*, const char*) {}, nullptr);
    if (c->pg->conn == nullptr || PQstatus(c->pg->conn) != CONNECTION_OK) {
        const QString why =
            c->pg->conn ? scrub(QString::fromUtf8(PQerrorMessage(c->pg->conn))) : QString();
        throw AppError(
            ErrNo::kServerConnection,
            QStringLiteral("Cannot connect to the shared database '%1': %2").arg(c->path, why));
    }
    // lock_timeout 0 is "wait for ever" on the server; the engine's 0 means "fail at once".
    Result r;
    query(*c, r,
          "SELECT set_config('lock_timeout', $1, false), set_config('standard_conforming_strings', "
          "'on', false)",
          {QByteArray::number(std::max(lockTimeoutMs, 1))});
    reloadServerNames(*c);
    return c;
}

void reloadServerNames(Connection& c) {
    Result r;
    query(c, r,
          "SELECT cl.relname, a.attname FROM pg_class cl "
          "JOIN pg_namespace n ON n.oid = cl.relnamespace "
          "LEFT JOIN pg_attribute a ON a.attrelid = cl.oid AND a.attnum > 0 AND NOT a.attisdropped "
          "WHERE n.nspname = current_schema() AND cl.relkind IN ('r', 'p', 'v')",
          {});
    c.pg->names.clear();
    for (int i = 0; i < r.rows(); ++i) {
        for (int col = 0; col < 2; ++col) {
            const QString name = r.at(i, col);
            if (!name.isEmpty() && name != u"rowid") {
                c.pg->names.insert(name.toLower(), name);
            }
        }
    }
    c.pg->foldedKeys.clear();
    Result keys;
    query(c, keys,
          "SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() "
          "AND indexname LIKE '%\\_PrimaryKey' AND indexdef LIKE '%orvane_nocase(%'",
          {});
    for (int i = 0; i < keys.rows(); ++i) {
        const QString column = indexedColumn(keys.at(i, 0));
        if (!column.isEmpty()) {
            c.pg->foldedKeys.insert(column.toLower());
        }
    }
    c.pg->namesLoaded = true;
}

QString serverSql(Connection& c, const QString& sqliteSql) {
    // SQLite's tuning pragmas mean nothing to a server, which tunes itself: they read as
    // an empty result.
    static const QRegularExpression pragma(QStringLiteral("^\\s*PRAGMA\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (pragma.match(sqliteSql).hasMatch()) {
        return QStringLiteral("SELECT NULL WHERE false");
    }
    // INSERT OR IGNORE: the server's ON CONFLICT DO NOTHING, placed before RETURNING.
    static const QRegularExpression orIgnore(QStringLiteral("^(\\s*INSERT)\\s+OR\\s+IGNORE\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString sql = sqliteSql;
    QString conflictClause;
    if (const auto m = orIgnore.match(sql); m.hasMatch()) {
        sql = m.captured(1) + sql.mid(m.capturedEnd());
        conflictClause = QStringLiteral(" ON CONFLICT DO NOTHING ");
    }
    QString out;
    out.reserve(sql.size() + 16);
    const int n = static_cast<int>(sql.size());
    int nextParam = 1;
    auto stored = [&](const QString& name) {
        const auto it = c.pg->names.constFind(name.toLower());
        return it == c.pg->names.constEnd() ? QString() : it.value();
    };
    auto skipSpaces = [&](int k) {
        while (k < n && sql.at(k).isSpace()) {
            ++k;
        }
        return k;
    };
    int i = 0;
    while (i < n) {
        const QChar ch = sql.at(i);
        if (ch == u'\'') {
            int j = i + 1;
            while (j < n && !(sql.at(j) == u'\'' && !(j + 1 < n && sql.at(j + 1) == u'\''))) {
                j += sql.at(j) == u'\'' ? 2 : 1;
            }
            out += QStringView(sql).mid(i, std::min(j + 1, n) - i);
            i = j + 1;
        } else if (ch == u'"' || ch == u'[') {
            const QChar close = ch == u'"' ? u'"' : u']';
            QString name;
            int j = i + 1;
            while (j < n) {
                if (sql.at(j) == close) {
                    if (close == u'"' && j + 1 < n && sql.at(j + 1) == u'"') {
                        name += u'"';
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += sql.at(j);
                ++j;
            }
            const QString s = stored(name);
            out += quoteIdentifier(s.isEmpty() ? name : s);
            i = j + 1;
        } else if (ch == u'?') {
            int j = i + 1;
            while (j < n && sql.at(j).isDigit()) {
                ++j;
            }
            if (j > i + 1) {
                out += u'$' + sql.mid(i + 1, j - i - 1);
                nextParam = std::max(nextParam, sql.mid(i + 1, j - i - 1).toInt() + 1);
            } else {
                out += u'$' + QString::number(nextParam++);
            }
            i = j;
        } else if (isWord(ch) && !(i > 0 && isWord(sql.at(i - 1)))) {
            int j = i;
            while (j < n && isWord(sql.at(j))) {
                ++j;
            }
            const QString word = sql.mid(i, j - i);
            const QString lower = word.toLower();
            const int after = skipSpaces(j);
            const bool call = after < n && sql.at(after) == u'(';
            if (lower == u"is") {
                // "x IS ?" compares with a value that may be null; the server spells it so.
                int k = after;
                const bool negated = sql.mid(k, 3).compare(u"not", Qt::CaseInsensitive) == 0 &&
                                     k + 3 < n && !isWord(sql.at(k + 3));
                if (negated) {
                    k = skipSpaces(k + 3);
                }
                if (k < n && sql.at(k) == u'?') {
                    out += negated ? QStringLiteral("IS DISTINCT FROM ")
                                   : QStringLiteral("IS NOT DISTINCT FROM ");
                    i = k;
                    continue;
                }
            }
            if (lower == u"collate" && after < n && isWord(sql.at(after))) {
                // Kept as a mark in lower case for foldKeys(), which turns it into the
                // server's terms.
                int k = after;
                while (k < n && isWord(sql.at(k))) {
                    ++k;
                }
                out += QStringLiteral("COLLATE ") + sql.mid(after, k - after).toLower();
                i = k;
                continue;
            }
            if (!conflictClause.isEmpty() && lower == u"returning") {
                out += conflictClause;
                conflictClause.clear();
            }
            if (call && lower == u"char") {
                out += QStringLiteral("chr");
            } else if (call && lower == u"ifnull") {
                out += QStringLiteral("coalesce");
            } else if (call && lower == u"instr") {
                out += QStringLiteral("strpos");
            } else if (!word.at(0).isDigit() && !(call && functionNames().contains(lower)) &&
                       !keywords().contains(lower)) {
                const QString s = stored(word);
                out += s.isEmpty() ? word : quoteIdentifier(s);
            } else {
                out += word;
            }
            i = j;
        } else {
            out += ch;
            ++i;
        }
    }
    if (!conflictClause.isEmpty()) {
        out += conflictClause.trimmed().prepend(u' ');
    }
    return foldKeys(out, c.pg->foldedKeys);
}

AppError serverError(const Connection& c, const pg_result* r, const QString& context) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QString code = state ? QString::fromLatin1(state) : QString();
    QString msg = r ? QString::fromUtf8(PQresultErrorMessage(r)) : QString();
    if (msg.trimmed().isEmpty() && c.pg && c.pg->conn) {
        msg = QString::fromUtf8(PQerrorMessage(c.pg->conn));
    }
    msg = scrub(msg);
    const QString where = context.isEmpty() ? QString() : context + QStringLiteral(": ");
    const QString at = c.path;
    // 08P01 (a protocol violation, such as a wrong number of parameters) leaves the
    // connection working: it is a fault of the statement, not a lost connection.
    const bool lostCode = (code.startsWith(u"08") && code != u"08P01") || code == u"57P01" ||
                          code == u"57P02" || code == u"57P03";
    if ((c.pg && c.pg->conn && PQstatus(c.pg->conn) != CONNECTION_OK) || lostCode) {
        return AppError(ErrNo::kServerConnection,
                        QStringLiteral("%1Lost the connection to the shared database '%2': %3")
                            .arg(where, at, msg));
    }
    if (code == u"23505") {
        return AppError(ErrNo::kDuplicateKey,
                        QStringLiteral("%1The change would create a duplicate value in the "
                                       "index PrimaryKey (%2).")
                            .arg(where, at));
    }
    if (code == u"42P01") {
        return AppError(ErrNo::kTableNotFound,
                        QStringLiteral("%1Cannot find the table in '%2': %3").arg(where, at, msg));
    }
    if (code == u"42703") {
        return AppError(ErrNo::kFieldNotFound,
                        QStringLiteral("%1Cannot find the field in '%2': %3").arg(where, at, msg));
    }
    if (code == u"55P03" || code == u"40P01" || code == u"40001") {
        return AppError(ErrNo::kDatabaseLocked,
                        QStringLiteral("Could not lock '%1': it is in use.").arg(at));
    }
    if (code == u"22001") {
        return AppError(
            ErrNo::kFieldTooSmall,
            QStringLiteral("%1A value is too long for its field in '%2'.").arg(where, at));
    }
    if (code == u"42501") {
        return AppError(ErrNo::kPermissionDenied,
                        QStringLiteral("%1Permission denied on '%2': %3").arg(where, at, msg));
    }
    if (code.startsWith(u"42")) {
        return AppError(
            ErrNo::kSqlSyntax,
            QStringLiteral("%1Syntax error in query (%2) on '%3'.").arg(where, msg, at));
    }
    return AppError(ErrNo::kEngine,
                    QStringLiteral("%1Database error on '%2': %3").arg(where, at, msg));
}

// --- statements ------------------------------------------------------------------------

PgStmt::PgStmt(const ConnectionPtr& c, const QString& sqliteSql)
    : m_conn(c), m_sql(serverSql(*c, sqliteSql).toUtf8()) {
    if (sqliteSql.trimmed().isEmpty()) {
        throw AppError(ErrNo::kSqlSyntax, QStringLiteral("The SQL text is empty."));
    }
}

PgStmt::~PgStmt() {
    PQclear(m_res);
    PQclear(m_desc);
}

void PgStmt::bind(int index, const QVariant& v) {
    if (index < 1) {
        throw AppError(ErrNo::kEngine,
                       QStringLiteral("Parameter number %1 out of range.").arg(index));
    }
    const size_t at = static_cast<size_t>(index - 1);
    if (m_params.size() <= at) {
        m_params.resize(at + 1);
        m_null.resize(at + 1, true);
    }
    m_null[at] = v.isNull() || !v.isValid();
    if (m_null[at]) {
        m_params[at].clear();
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        m_params[at] = v.toBool() ? "-1" : "0";
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        m_params[at] = QByteArray::number(v.toDouble(), 'g', 17);
        break;
    default:
        m_params[at] = serverText(v.toString());
        break;
    }
}

void PgStmt::run() {
    std::vector<const char*> values(m_params.size());
    for (size_t i = 0; i < m_params.size(); ++i) {
        values[i] = m_null[i] ? nullptr : m_params[i].constData();
    }
    PQclear(m_res);
    m_res = PQexecParams(m_conn->pg->conn, m_sql.constData(), static_cast<int>(values.size()),
                         nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(m_res);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        const AppError e = serverError(*m_conn, m_res);
        PQclear(m_res);
        m_res = nullptr;
        throw e;
    }
    const char* n = PQcmdTuples(m_res);
    m_changes = n && *n ? std::atoll(n) : 0;
    m_row = -1;
}

bool PgStmt::step() {
    if (!m_res) {
        run();
    }
    ++m_row;
    return m_row < PQntuples(m_res);
}

void PgStmt::reset() {
    PQclear(m_res);
    m_res = nullptr;
    m_row = -1;
}

int PgStmt::columnCount() {
    if (!m_res) {
        run();
    }
    return PQnfields(m_res);
}

QVariant PgStmt::column(int i) const {
    if (!m_res || m_row < 0 || m_row >= PQntuples(m_res) || i < 0 || i >= PQnfields(m_res) ||
        PQgetisnull(m_res, m_row, i)) {
        return {};
    }
    const char* v = PQgetvalue(m_res, m_row, i);
    switch (PQftype(m_res, i)) {
    case 16: // bool
        return QVariant(qlonglong(*v == 't' ? -1 : 0));
    case 20: // int8
    case 21: // int2
    case 23: // int4
        return QVariant(qlonglong(std::atoll(v)));
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return QVariant(QByteArray(v).toDouble());
    case 17: { // bytea
        size_t len = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &len);
        QByteArray b(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(len));
        PQfreemem(raw);
        return QVariant(b);
    }
    default:
        return QVariant(QString::fromUtf8(v, PQgetlength(m_res, m_row, i)));
    }
}

QString PgStmt::columnName(int i) {
    columnCount();
    return QString::fromUtf8(PQfname(m_res, i));
}

QString PgStmt::columnTable(int i) {
    columnCount();
    const Oid oid = PQftable(m_res, i);
    if (oid == InvalidOid) {
        return {};
    }
    auto& cache = m_conn->pg->relNames;
    if (!cache.contains(oid)) {
        Result r;
        query(*m_conn, r, "SELECT relname FROM pg_class WHERE oid = $1", {QByteArray::number(oid)});
        cache.insert(oid, r.rows() ? r.at(0, 0) : QString());
    }
    return cache.value(oid);
}

QString PgStmt::columnOrigin(int i) {
    columnCount();
    const Oid oid = PQftable(m_res, i);
    const int attnum = PQftablecol(m_res, i);
    if (oid == InvalidOid || attnum <= 0) {
        return {};
    }
    Result r;
    query(*m_conn, r, "SELECT attname FROM pg_attribute WHERE attrelid = $1 AND attnum = $2",
          {QByteArray::number(oid), QByteArray::number(attnum)});
    return r.rows() ? r.at(0, 0) : QString();
}

// --- catalogue ---------------------------------------------------------------------------

QStringList serverTableNames(const ConnectionPtr& c) {
    Result r;
    query(*c, r,
          "SELECT cl.relname FROM pg_class cl JOIN pg_namespace n ON n.oid = cl.relnamespace "
          "WHERE n.nspname = current_schema() AND cl.relkind IN ('r', 'p') ORDER BY cl.oid",
          {});
    QStringList out;
    for (int i = 0; i < r.rows(); ++i) {
        out << r.at(i, 0);
    }
    return out;
}

QString serverStoredTableName(const ConnectionPtr& c, const QString& table) {
    Result r;
    query(*c, r,
          "SELECT cl.relname FROM pg_class cl JOIN pg_namespace n ON n.oid = cl.relnamespace "
          "WHERE n.nspname = current_schema() AND cl.relkind IN ('r', 'p') "
          "AND lower(cl.relname) = lower($1) ORDER BY cl.relname = $1 DESC LIMIT 1",
          {table.toUtf8()});
    return r.rows() ? r.at(0, 0) : QString();
}

QList<ColumnInfo> serverTableColumns(const ConnectionPtr& c, const QString& table) {
    Result r;
    query(*c, r,
          "SELECT a.attname, format_type(a.atttypid, a.atttypmod), "
          "col_description(a.attrelid, a.attnum) FROM pg_attribute a "
          "JOIN pg_class cl ON cl.oid = a.attrelid JOIN pg_namespace n ON n.oid = cl.relnamespace "
          "WHERE n.nspname = current_schema() AND cl.relname = $1 AND a.attnum > 0 "
          "AND NOT a.attisdropped AND a.attname <> 'rowid' ORDER BY a.attnum",
          {table.toUtf8()});
    QList<ColumnInfo> cols;
    for (int i = 0; i < r.rows(); ++i) {
        ColumnInfo ci;
        ci.name = r.at(i, 0);
        const QString declared = r.at(i, 2);
        const QString type = r.at(i, 1);
        if (!declared.isEmpty()) {
            ci.declaredType = declared;
        } else if (type == u"smallint") {
            ci.declaredType = QStringLiteral("INTEGER");
        } else if (type == u"integer" || type == u"bigint") {
            ci.declaredType = QStringLiteral("LONG");
        } else if (type == u"double precision" || type == u"real" || type.startsWith(u"numeric")) {
            ci.declaredType = QStringLiteral("DOUBLE");
        } else if (type == u"boolean") {
            ci.declaredType = QStringLiteral("YESNO");
        } else if (type.startsWith(u"character varying(")) {
            ci.declaredType = QStringLiteral("TEXT") + type.mid(17);
        } else {
            ci.declaredType = QStringLiteral("TEXT");
        }
        ci.typeCode = typeCodeOf(ci.declaredType);
        ci.textSize = ci.typeCode == 10 ? textSizeOf(ci.declaredType) : 0;
        cols.append(ci);
    }
    return cols;
}

namespace {

QString primaryKeyDefinition(const ConnectionPtr& c, const QString& table) {
    Result r;
    query(*c, r,
          "SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() "
          "AND tablename = $1 AND indexname = $2",
          {table.toUtf8(), (table + QStringLiteral("_PrimaryKey")).toUtf8()});
    return r.rows() ? r.at(0, 0) : QString();
}

} // namespace

QString serverPrimaryKeyColumn(const ConnectionPtr& c, const QString& table) {
    return indexedColumn(primaryKeyDefinition(c, table));
}

bool serverKeyIsFolded(const ConnectionPtr& c, const QString& table) {
    return primaryKeyDefinition(c, table).contains(QStringLiteral("orvane_nocase("));
}

QString serverKeyFold(const QString& expr) {
    return QStringLiteral("(orvane_nocase(%1) COLLATE \"C\")").arg(expr);
}

QString serverKeyConflict(const QString& column) {
    return QStringLiteral("(orvane_nocase(%1))").arg(column);
}

void serverEnsureKeyFold(const ConnectionPtr& c) {
    Result have;
    query(*c, have,
          "SELECT 1 FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
          "WHERE n.nspname = current_schema() AND p.proname = 'orvane_nocase'",
          {});
    if (have.rows()) {
        return;
    }
    Result made;
    query(*c, made,
          // lower() in the "C" collation folds A-Z alone, whatever the database's locale;
          // the planner inlines the function, so that an expression written with it matches
          // an index on it.
          "CREATE FUNCTION orvane_nocase(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT "
          "PARALLEL SAFE AS $$SELECT lower($1 COLLATE \"C\")$$",
          {});
}

void serverCreateKeyIndex(const ConnectionPtr& c, const QString& table, const QString& column) {
    serverEnsureKeyFold(c);
    Result r;
    query(*c, r,
          QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
              .arg(quoteIdentifier(table + QStringLiteral("_PrimaryKey")), quoteIdentifier(table),
                   serverKeyFold(quoteIdentifier(column)))
              .toUtf8()
              .constData(),
          {});
    reloadServerNames(*c);
}

QString serverColumnType(int typeCode) {
    switch (typeCode) {
    case 1:
    case 2:
    case 3:
        return QStringLiteral("smallint");
    case 4:
        return QStringLiteral("integer");
    case 5:
    case 6:
    case 7:
        return QStringLiteral("double precision");
    default:
        return QStringLiteral("citext");
    }
}

void serverCreateField(const ConnectionPtr& c, const QString& table, const QString& name,
                       int typeCode, int size) {
    const QString declared = typeCode == 10 && size > 0 ? QStringLiteral("TEXT(%1)").arg(size)
                             : typeCode == 10           ? QStringLiteral("TEXT")
                             : typeCode == 12           ? QStringLiteral("MEMO")
                             : typeCode == 7            ? QStringLiteral("DOUBLE")
                             : typeCode == 1            ? QStringLiteral("YESNO")
                             : typeCode == 3            ? QStringLiteral("INTEGER")
                                                        : QStringLiteral("LONG");
    const QString def = typeCode == 1 ? QStringLiteral(" DEFAULT 0") : QString();
    Result a;
    query(*c, a,
          QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3%4")
              .arg(quoteIdentifier(table), quoteIdentifier(name), serverColumnType(typeCode), def)
              .toUtf8()
              .constData(),
          {});
    Result b;
    query(*c, b,
          QStringLiteral("COMMENT ON COLUMN %1.%2 IS '%3'")
              .arg(quoteIdentifier(table), quoteIdentifier(name), declared)
              .toUtf8()
              .constData(),
          {});
    reloadServerNames(*c);
}

bool serverInTransaction(const Connection& c) {
    return PQtransactionStatus(c.pg->conn) != PQTRANS_IDLE;
}

} // namespace store_detail

namespace store_detail {

namespace {

// Starts a COPY of rows in text format into the named fields of a table.
void beginCopy(const ConnectionPtr& c, const QString& table, const QStringList& columns) {
    QStringList cols;
    for (const QString& col : columns) {
        cols << quoteIdentifier(col);
    }
    const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN")
                               .arg(quoteIdentifier(table), cols.join(u','))
                               .toUtf8();
    PGresult* r = PQexec(c->pg->conn, sql.constData());
    if (PQresultStatus(r) != PGRES_COPY_IN) {
        const AppError e = serverError(*c, r);
        PQclear(r);
        throw e;
    }
    PQclear(r);
}

// A value in COPY's text format: the backslash, tab and line-end characters escaped.
void appendCopyEscaped(QByteArray& line, const QByteArray& text) {
    for (const char ch : text) {
        switch (ch) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += ch;
        }
    }
}

void appendCopyValue(QByteArray& line, const QVariant& v) {
    if (v.isNull() || !v.isValid()) {
        line += "\\N";
        return;
    }
    QByteArray text;
    switch (v.typeId()) {
    case QMetaType::Bool:
        text = v.toBool() ? "-1" : "0";
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        text = QByteArray::number(v.toDouble(), 'g', 17);
        break;
    default:
        text = serverText(v.toString());
        break;
    }
    appendCopyEscaped(line, text);
}

} // namespace

long long serverCopyIn(const ConnectionPtr& c, const QString& table, const QStringList& columns,
                       const std::function<bool(QList<QVariant>&)>& next) {
    beginCopy(c, table, columns);
    long long rows = 0;
    QByteArray buffer;
    QList<QVariant> values;
    auto flush = [&] {
        if (!buffer.isEmpty() &&
            PQputCopyData(c->pg->conn, buffer.constData(), static_cast<int>(buffer.size())) != 1) {
            throw serverError(*c, nullptr);
        }
        buffer.clear();
    };
    try {
        while (true) {
            values.clear();
            if (!next(values)) {
                break;
            }
            for (int i = 0; i < values.size(); ++i) {
                if (i > 0) {
                    buffer += '\t';
                }
                appendCopyValue(buffer, values[i]);
            }
            buffer += '\n';
            ++rows;
            if (buffer.size() > (1 << 20)) {
                flush();
            }
        }
        flush();
    } catch (...) {
        // Abandon the copy so that the connection is usable again; the caller's
        // transaction then rolls back.
        PQputCopyEnd(c->pg->conn, "abandoned");
        while (PGresult* r = PQgetResult(c->pg->conn)) {
            PQclear(r);
        }
        throw;
    }
    if (PQputCopyEnd(c->pg->conn, nullptr) != 1) {
        throw serverError(*c, nullptr);
    }
    AppError failure(ErrNo::kNone, QString());
    while (PGresult* r = PQgetResult(c->pg->conn)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && failure.number == ErrNo::kNone) {
            failure = serverError(*c, r);
        }
        PQclear(r);
    }
    if (failure.number != ErrNo::kNone) {
        throw failure;
    }
    return rows;
}

namespace {

void appendCopyText(QByteArray& line, QStringView v) {
    if (v.isNull()) {
        line += "\\N";
        return;
    }
    if (v.contains(QChar(u'\0'))) {
        serverText(v.toString()); // refused
    }
    appendCopyEscaped(line, v.toUtf8());
}

} // namespace

PgCopy::PgCopy(const ConnectionPtr& c, const QString& table, const QStringList& columns)
    : m_conn(c) {
    beginCopy(c, table, columns);
    m_open = true;
    m_buffer.reserve(1 << 20);
}

PgCopy::~PgCopy() {
    if (m_open) {
        PQputCopyEnd(m_conn->pg->conn, "abandoned");
        while (PGresult* r = PQgetResult(m_conn->pg->conn)) {
            PQclear(r);
        }
    }
}

void PgCopy::addRow(std::initializer_list<QStringView> values) {
    bool first = true;
    for (QStringView v : values) {
        if (!first) {
            m_buffer += '\t';
        }
        first = false;
        appendCopyText(m_buffer, v);
    }
    m_buffer += '\n';
    if (m_buffer.size() > (1 << 20) - 4096) {
        flush();
    }
}

void PgCopy::flush() {
    if (!m_buffer.isEmpty() && PQputCopyData(m_conn->pg->conn, m_buffer.constData(),
                                             static_cast<int>(m_buffer.size())) != 1) {
        throw serverError(*m_conn, nullptr);
    }
    m_buffer.clear();
}

void PgCopy::finish() {
    flush();
    m_open = false;
    if (PQputCopyEnd(m_conn->pg->conn, nullptr) != 1) {
        throw serverError(*m_conn, nullptr);
    }
    AppError failure(ErrNo::kNone, QString());
    while (PGresult* r = PQgetResult(m_conn->pg->conn)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && failure.number == ErrNo::kNone) {
            failure = serverError(*m_conn, r);
        }
        PQclear(r);
    }
    if (failure.number != ErrNo::kNone) {
        throw failure;
    }
}

} // namespace store_detail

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
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <libpq-fe.h>
#include <optional>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

namespace store_detail {

namespace {

// libpq's texts name hosts, users and databases but never a password (an address holding
// one is refused before it reaches libpq); a password typed into the environment is
// scrubbed all the same, should a server echo it.
QString scrub(QString text) {
    const QByteArray env = qgetenv("PGPASSWORD");
    if (!env.isEmpty()) {
        text.replace(QString::fromUtf8(env), QStringLiteral("***"));
    }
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

const QLatin1StringView kSchemes[] = {QLatin1StringView("postgresql://"),
                                      QLatin1StringView("postgres://")};

// The keywords whose values are secrets: the login's password and a client key's pass phrase.
const char* const kSecretKeywords[] = {"password", "sslpassword"};

// The address as handed to libpq: trimmed, its scheme in lower case (libpq knows no other).
QString libpqAddress(const QString& uri) {
    QString t = uri.trimmed();
    for (const QLatin1StringView scheme : kSchemes) {
        if (t.startsWith(scheme, Qt::CaseInsensitive)) {
            t.replace(0, scheme.size(), scheme);
            break;
        }
    }
    return t;
}

// Each keyword the address sets, with its value, as libpq's own parser reads it; nullopt
// when libpq cannot read the address, with its reason in `why`.
std::optional<QHash<QString, QString>> addressOptions(const QString& address, QString& why) {
    if (address.contains(QChar(u'\0'))) {
        why = QStringLiteral("it holds a NUL character");
        return std::nullopt;
    }
    const QByteArray text = address.toUtf8();
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.constData(), &error);
    if (options == nullptr) {
        why = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        return std::nullopt;
    }
    QHash<QString, QString> out;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val != nullptr) {
            out.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
        }
    }
    PQconninfoFree(options);
    return out;
}

bool holdsSecret(const QHash<QString, QString>& options) {
    for (const char* keyword : kSecretKeywords) {
        if (!options.value(QString::fromLatin1(keyword)).isEmpty()) {
            return true;
        }
    }
    return false;
}

// Where libpq reads a secret in the address text `t` (as libpqAddress() gives it): the
// part after "user:" up to the '@' that ends the login, and the value of each query item
// whose keyword names a secret. Start and length of each, in order.
QList<std::pair<qsizetype, qsizetype>> secretSpans(const QString& t) {
    QList<std::pair<qsizetype, qsizetype>> spans;
    qsizetype start = -1;
    for (const QLatin1StringView scheme : kSchemes) {
        if (t.startsWith(scheme)) {
            start = scheme.size();
            break;
        }
    }
    if (start < 0) {
        return spans;
    }
    // libpq takes a login when an '@' comes before any '/': the user name up to the first
    // ':', the password from there to that '@'.
    qsizetype at = start;
    while (at < t.size() && t.at(at) != u'@' && t.at(at) != u'/') {
        ++at;
    }
    qsizetype hostStart = start;
    if (at < t.size() && t.at(at) == u'@') {
        const qsizetype colon = t.indexOf(u':', start);
        if (colon >= 0 && colon < at) {
            spans.append({colon + 1, at - colon - 1});
        }
        hostStart = at + 1;
    }
    const qsizetype query = t.indexOf(u'?', hostStart);
    if (query < 0) {
        return spans;
    }
    qsizetype item = query + 1;
    while (item <= t.size()) {
        qsizetype end = t.indexOf(u'&', item);
        if (end < 0) {
            end = t.size();
        }
        const qsizetype eq = t.indexOf(u'=', item);
        if (eq >= 0 && eq < end) {
            const QString keyword =
                QUrl::fromPercentEncoding(t.mid(item, eq - item).toUtf8()).trimmed();
            for (const char* secret : kSecretKeywords) {
                if (keyword.compare(QLatin1StringView(secret), Qt::CaseInsensitive) == 0) {
                    spans.append({eq + 1, end - eq - 1});
                    break;
                }
            }
        }
        item = end + 1;
    }
    return spans;
}

QString withSpansHidden(QString t, const QList<std::pair<qsizetype, qsizetype>>& spans) {
    for (auto it = spans.crbegin(); it != spans.crend(); ++it) {
        t.replace(it->first, it->second, QStringLiteral("***"));
    }
    return t;
}

// The address with everything after the scheme hidden.
QString allHidden(const QString& t) {
    for (const QLatin1StringView scheme : kSchemes) {
        if (t.startsWith(scheme)) {
            return scheme + QStringLiteral("***");
        }
    }
    return QStringLiteral("***");
}

// Whether a host as written in the address is on this computer: a socket folder, an
// abstract socket, "localhost", or a loopback address written as numbers. Nothing is looked
// up: a name is read as written.
bool isLoopbackNumber(const QString& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.toUtf8().constData(), nullptr, &hints, &found) != 0) {
        return false;
    }
    bool loopback = found != nullptr;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            loopback = loopback && (ntohl(in->sin_addr.s_addr) >> 24) == 127;
        } else if (a->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            const bool mapped =
                IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
            loopback = loopback && (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) || mapped);
        } else {
            loopback = false;
        }
    }
    ::freeaddrinfo(found);
    return loopback;
}

bool isLocalHost(const QString& host) {
    return host.startsWith(u'/') || host.startsWith(u'@') ||
           host.compare(u"localhost", Qt::CaseInsensitive) == 0 || isLoopbackNumber(host);
}

// The first host the address names that is not on this computer (as `host`, else as
// `hostaddr`); empty when every one is local. A host given as a name and reached through
// `hostaddr` is local only when both are. Where the address names no host, libpq takes
// PGHOST and PGHOSTADDR, else a local socket; a service file's host is not known here and
// counts as not local.
QString firstRemoteHost(const QHash<QString, QString>& options) {
    const auto list = [&](const char* keyword, const char* env, bool& given) {
        const QString k = QString::fromLatin1(keyword);
        given = options.contains(k) || qEnvironmentVariableIsSet(env);
        return (options.contains(k) ? options.value(k) : qEnvironmentVariable(env)).split(u',');
    };
    bool hostGiven = false;
    bool addrGiven = false;
    const QStringList hosts = list("host", "PGHOST", hostGiven);
    const QStringList addrs = list("hostaddr", "PGHOSTADDR", addrGiven);
    const bool service =
        options.contains(QStringLiteral("service")) || qEnvironmentVariableIsSet("PGSERVICE");
    if (!hostGiven && !addrGiven && service) {
        return QStringLiteral("the service '%1'")
            .arg(options.value(QStringLiteral("service"), qEnvironmentVariable("PGSERVICE")));
    }
    const qsizetype n = std::max(hosts.size(), addrs.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString host = i < hosts.size() ? hosts.at(i) : QString();
        const QString addr = i < addrs.size() ? addrs.at(i) : QString();
        if (!host.isEmpty() && !isLocalHost(host)) {
            return host;
        }
        if (!addr.isEmpty() && !isLoopbackNumber(addr)) {
            return addr;
        }
    }
    return {};
}

} // namespace

QString redactUri(const QString& uri) {
    const QString t = libpqAddress(uri);
    QString why;
    const auto original = addressOptions(t, why);
    const QList<std::pair<qsizetype, qsizetype>> spans = secretSpans(t);
    QString out = withSpansHidden(t, spans);
    if (original && holdsSecret(*original)) {
        // What libpq reads in the shown text must hold no secret but the mark; else the
        // address is shown without anything after its scheme.
        QString ignored;
        const auto shown = addressOptions(out, ignored);
        bool clean = shown.has_value();
        for (const char* keyword : kSecretKeywords) {
            const QString value = shown ? shown->value(QString::fromLatin1(keyword)) : QString();
            clean = clean && (value.isEmpty() || value == u"***");
        }
        if (!clean) {
            out = allHidden(t);
        }
    }
    return scrub(out);
}

bool serverAddressHoldsPassword(const QString& uri) {
    QString why;
    const auto options = addressOptions(libpqAddress(uri), why);
    return options && holdsSecret(*options);
}

std::vector<std::pair<QByteArray, QByteArray>> serverConnectOptions(const QString& uri) {
    const QString address = libpqAddress(uri);
    const QString shown = redactUri(uri);
    QString why;
    const auto options = addressOptions(address, why);
    if (!options) {
        // libpq's reason may quote a part of the address: shown only when it holds nothing
        // that could be a password.
        bool quotesSecret = false;
        for (const auto& [start, length] : secretSpans(address)) {
            quotesSecret = quotesSecret || (length > 0 && why.contains(address.mid(start, length)));
        }
        throw AppError(
            ErrNo::kServerConnection,
            quotesSecret
                ? QStringLiteral("The address '%1' is not a valid server address.").arg(shown)
                : QStringLiteral("The address '%1' is not a valid server address: %2")
                      .arg(shown, why));
    }
    if (holdsSecret(*options)) {
        throw AppError(ErrNo::kServerConnection,
                       QStringLiteral("The address '%1' holds a password. Keep the password in "
                                      "~/.pgpass or PGPASSWORD, never in the address.")
                           .arg(shown));
    }
    std::vector<std::pair<QByteArray, QByteArray>> out;
    const QString remote = firstRemoteHost(*options);
    if (!remote.isEmpty()) {
        const QString mode = options->value(QStringLiteral("sslmode")).trimmed().toLower();
        if (mode == u"disable" || mode == u"allow" || mode == u"prefer") {
            throw AppError(
                ErrNo::kServerConnection,
                QStringLiteral("The address '%1' is refused: %2 is not on this computer, and "
                               "sslmode=%3 would send the password without TLS to whoever "
                               "answers in its place. Leave sslmode out of the address, or set "
                               "sslmode=verify-full.")
                    .arg(shown, remote, mode));
        }
        if (mode.isEmpty()) {
            // TLS, and the server's certificate checked against the trusted authorities and
            // the host's name.
            out.emplace_back("sslmode", "verify-full");
        }
    }
    // Last: libpq reads the address's own keywords over those given before it.
    out.emplace_back("dbname", address.toUtf8());
    return out;
}

namespace {

// The keywords and values for PQconnectdbParams and PQpingParams, kept with the texts
// they point into.
struct ConnectArrays {
    std::vector<std::pair<QByteArray, QByteArray>> texts;
    std::vector<const char*> keys;
    std::vector<const char*> values;
    ConnectArrays(std::vector<std::pair<QByteArray, QByteArray>> fixed,
                  const std::vector<std::pair<QByteArray, QByteArray>>& options)
        : texts(std::move(fixed)) {
        texts.insert(texts.end(), options.begin(), options.end());
        for (const auto& [key, value] : texts) {
            keys.push_back(key.constData());
            values.push_back(value.constData());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
    }
};

} // namespace

bool serverReachable(const QString& uri) {
    std::vector<std::pair<QByteArray, QByteArray>> options;
    try {
        options = serverConnectOptions(uri);
    } catch (const AppError&) {
        return false;
    }
    const ConnectArrays a({{"connect_timeout", "5"}}, options);
    return PQpingParams(a.keys.data(), a.values.data(), 1) == PQPING_OK;
}

ConnectionPtr openServer(const QString& givenUri, int lockTimeoutMs) {
    auto c = std::make_shared<Connection>();
    c->path = redactUri(givenUri);
    c->pg = std::make_unique<PgState>();
    const ConnectArrays a(
        {{"connect_timeout", "5"}, {"application_name", "orvane"}, {"client_encoding", "UTF8"}},
        serverConnectOptions(givenUri));
    c->pg->conn = PQconnectdbParams(a.keys.data(), a.values.data(), 1);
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
    return c;
}

AppError notWrittenForServer(const Connection& c, const QString& sql) {
    QString shown = sql.simplified();
    if (shown.size() > 200) {
        shown = shown.left(200) + QStringLiteral("...");
    }
    return AppError(ErrNo::kInvalidOperation,
                    QStringLiteral("The statement \"%1\" is not written for a shared database on a "
                                   "server, so it cannot run on '%2'.")
                        .arg(shown, c.path));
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

PgStmt::PgStmt(const ConnectionPtr& c, const QString& sql) : m_conn(c), m_sql(sql.toUtf8()) {}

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
    endRow();
}

void PgCopy::addRow(const QList<QVariant>& values) {
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) {
            m_buffer += '\t';
        }
        appendCopyValue(m_buffer, values[i]);
    }
    endRow();
}

void PgCopy::endRow() {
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

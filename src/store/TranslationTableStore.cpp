// The statements of the translation table window and of entries written on their own.
#include "store/TranslationTableStore.h"

#include "core/AppError.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/EngineSql.h"

#include <algorithm>

namespace {

const QString kTable = QStringLiteral("tblScanReturn");

// The server's texts name the table and its fields through these.
const QString kT = pgName(ProgramName::kScanReturn);
const QString kScan = pgName(ProgramName::kScanValue);
const QString kRet = pgName(ProgramName::kReturnValue);
const QString kColumns =
    QStringLiteral("rowid, %1, %2, %3, %4")
        .arg(kScan, kRet, pgName(ProgramName::kUnit), pgName(ProgramName::kDescrip));

// Reads that see one state of the table; a server is asked for a snapshot it may not write.
const EngineSql kBeginReads{QStringLiteral("BEGIN"),
                            QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY")};
const EngineSql kEndReads{QStringLiteral("COMMIT"), QStringLiteral("COMMIT")};
// The count reads every page of the smallest index once; a cache that keeps reusing a few
// buffers costs less than one that grows by a fresh buffer for each page read. A server
// tunes its own cache.
const EngineSql kSmallCache{QStringLiteral("PRAGMA cache_size = 64"), {}};

const EngineSql kCount{QStringLiteral("SELECT count(*) FROM tblScanReturn"),
                       QStringLiteral("SELECT count(*) FROM %1").arg(kT)};
const EngineSql kFirstRowId{
    QStringLiteral("SELECT rowid FROM tblScanReturn ORDER BY rowid LIMIT 1"),
    QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid LIMIT 1").arg(kT)};
const EngineSql kLastRowId{
    QStringLiteral("SELECT rowid FROM tblScanReturn ORDER BY rowid DESC LIMIT 1"),
    QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid DESC LIMIT 1").arg(kT)};
const EngineSql kFirstEntries{
    QStringLiteral("SELECT rowid, ScanValue, ReturnValue, Unit, Descrip FROM tblScanReturn ORDER "
                   "BY rowid LIMIT ?1"),
    QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid LIMIT $1").arg(kColumns, kT)};
const EngineSql kEntriesFrom{
    QStringLiteral("SELECT rowid, ScanValue, ReturnValue, Unit, Descrip FROM tblScanReturn WHERE "
                   "rowid >= ?1 ORDER BY rowid LIMIT ?2"),
    QStringLiteral("SELECT %1 FROM %2 WHERE rowid >= $1 ORDER BY rowid LIMIT $2")
        .arg(kColumns, kT)};
const EngineSql kRowIdAfter{
    QStringLiteral("SELECT rowid FROM tblScanReturn WHERE rowid > ?1 ORDER BY rowid LIMIT 1 OFFSET "
                   "?2"),
    QStringLiteral("SELECT rowid FROM %1 WHERE rowid > $1 ORDER BY rowid LIMIT 1 OFFSET $2")
        .arg(kT)};
const EngineSql kRowIdBefore{
    QStringLiteral("SELECT rowid FROM tblScanReturn WHERE rowid < ?1 ORDER BY rowid DESC LIMIT 1 "
                   "OFFSET ?2"),
    QStringLiteral("SELECT rowid FROM %1 WHERE rowid < $1 ORDER BY rowid DESC LIMIT 1 OFFSET $2")
        .arg(kT)};
const EngineSql kHoldsRowId{QStringLiteral("SELECT 1 FROM tblScanReturn WHERE rowid = ?1"),
                            QStringLiteral("SELECT 1 FROM %1 WHERE rowid = $1").arg(kT)};
const EngineSql kCountBetween{
    QStringLiteral("SELECT count(*) FROM tblScanReturn WHERE rowid > ?1 AND rowid < ?2"),
    QStringLiteral("SELECT count(*) FROM %1 WHERE rowid > $1 AND rowid < $2").arg(kT)};
const EngineSql kCountBelow{QStringLiteral("SELECT count(*) FROM tblScanReturn WHERE rowid < ?1"),
                            QStringLiteral("SELECT count(*) FROM %1 WHERE rowid < $1").arg(kT)};
// Whether a value starts with the prefix is decided by the engine, which folds letter case
// as its key does (each use of the prefix a parameter of its own, so that the server types
// each by where it stands). The index keeps the values in case-blind order, so with a
// collation that orders text by its characters alone every value that starts with the
// prefix lies in one stretch beginning at the prefix itself.
const EngineSql kScanValuePrefixInOrder{
    QStringLiteral("SELECT rowid, CASE WHEN lower(substr(ScanValue, 1, length(?1))) = lower(?2) "
                   "THEN 1 ELSE 0 END FROM tblScanReturn WHERE ScanValue >= ?3 ORDER BY ScanValue "
                   "LIMIT 1"),
    QStringLiteral("SELECT rowid, CASE WHEN lower(substr(%1, 1, length($1))) = lower($2) THEN 1 "
                   "ELSE 0 END FROM %2 WHERE %1 >= $3 ORDER BY %1 LIMIT 1")
        .arg(kScan, kT)};
const EngineSql kScanValuePrefixAnywhere{
    QStringLiteral("SELECT rowid FROM tblScanReturn WHERE lower(substr(ScanValue, 1, length(?1))) "
                   "= lower(?2) ORDER BY ScanValue LIMIT 1"),
    QStringLiteral("SELECT rowid FROM %2 WHERE lower(substr(%1, 1, length($1))) = lower($2) ORDER "
                   "BY %1 LIMIT 1")
        .arg(kScan, kT)};
// lower() folds letters as the case-blind comparison of either engine does.
const EngineSql kReturnValuePrefix{
    QStringLiteral("SELECT rowid FROM tblScanReturn WHERE lower(substr(ReturnValue, 1, "
                   "length(?1))) = lower(?2) ORDER BY rowid LIMIT 1"),
    QStringLiteral("SELECT rowid FROM %2 WHERE lower(substr(%1, 1, length($1))) = lower($2) ORDER "
                   "BY rowid LIMIT 1")
        .arg(kRet, kT)};
// One row changed by its key, and only while it holds the scan value it was shown or
// found with: the edit dialog's change and the replacing half of the upsert alike. The
// value may be missing (NULL), which compares as a value here.
EngineSql changeSql(const Database& db) {
    const bool folded = db.serverKeyFolded(ProgramName::kScanReturn);
    return {QStringLiteral("UPDATE tblScanReturn SET ReturnValue = ?1, Descrip = ?2, Unit = ?3 "
                           "WHERE rowid = ?4 AND ScanValue IS ?5"),
            QStringLiteral("UPDATE %1 SET %2 = $1, %3 = $2, %4 = $3 WHERE rowid = $4 AND %5 IS "
                           "NOT DISTINCT FROM %6")
                .arg(kT, kRet, pgName(ProgramName::kDescrip), pgName(ProgramName::kUnit),
                     folded ? pgKeyFold(kScan) : kScan,
                     folded ? pgKeyFold(QStringLiteral("$5")) : QStringLiteral("$5"))};
}
EngineSql removeSql(const Database& db) {
    const bool folded = db.serverKeyFolded(ProgramName::kScanReturn);
    return {QStringLiteral("DELETE FROM tblScanReturn WHERE rowid = ?1 AND ScanValue IS ?2"),
            QStringLiteral("DELETE FROM %1 WHERE rowid = $1 AND %2 IS NOT DISTINCT FROM %3")
                .arg(kT, folded ? pgKeyFold(kScan) : kScan,
                     folded ? pgKeyFold(QStringLiteral("$2")) : QStringLiteral("$2"))};
}
const EngineSql kRemoveAll{QStringLiteral("DELETE * FROM tblScanReturn"),
                           QStringLiteral("DELETE FROM %1").arg(kT)};
const QString kFindScanValue = QStringLiteral(
    "SELECT rowid, ScanValue FROM tblScanReturn WHERE ScanValue = ?1 COLLATE NOCASE LIMIT 1");
const EngineSql kInsert{
    QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) VALUES (?1, "
                   "?2, ?3, ?4)"),
    QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES ($1, $2, $3, $4)")
        .arg(kT, kScan, kRet, pgName(ProgramName::kDescrip), pgName(ProgramName::kUnit))};
const QString kReturnValueOf = QStringLiteral(
    "SELECT ReturnValue FROM tblScanReturn WHERE ScanValue = ?1 COLLATE NOCASE LIMIT 1");

// A query by key on a server: the key folded on both sides as the PrimaryKey index holds it
// (compared as the field compares when an earlier version keyed the plain field).
EngineSql byKey(const Database& db, const QString& sqlite, const QString& columns) {
    using namespace ProgramName;
    const QString key = pgName(kScanValue);
    const bool folded = db.serverKeyFolded(kScanReturn);
    return {sqlite, QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIMIT 1")
                        .arg(columns, pgName(kScanReturn),
                             folded ? pgKeyFold(key) + QStringLiteral(" = ") +
                                          pgKeyFold(QStringLiteral("$1"))
                                    : key + QStringLiteral(" = $1"))};
}

// Runs a one-value query; no value when it gives no row.
std::optional<QVariant> single(Database& db, const EngineSql& sql, const QVariantList& values) {
    Statement st = db.prepare(sql);
    for (int i = 0; i < values.size(); ++i) {
        st.bind(i + 1, values[i]);
    }
    if (!st.step()) {
        return std::nullopt;
    }
    return st.column(0);
}

std::optional<qint64> singleId(Database& db, const EngineSql& sql, const QVariantList& values) {
    const std::optional<QVariant> v = single(db, sql, values);
    return v ? std::optional<qint64>(v->toLongLong()) : std::nullopt;
}

std::vector<TranslationEntry> readEntries(Statement& st, long long expected) {
    std::vector<TranslationEntry> rows;
    rows.reserve(static_cast<std::size_t>(std::max<long long>(expected, 0)));
    while (st.step()) {
        TranslationEntry e;
        e.key = st.column(0).toLongLong();
        e.scanValue = st.column(1);
        e.returnValue = st.column(2);
        e.unit = st.column(3);
        e.descrip = st.column(4);
        rows.push_back(std::move(e));
    }
    return rows;
}

// Binds and runs a one-row change; whether it changed that row.
bool changeRow(Database& db, qint64 key, const QVariant& scanValue, const QVariant& returnValue,
               const QVariant& descrip, const QVariant& unit) {
    Statement st = db.prepare(changeSql(db));
    st.bind(1, returnValue);
    st.bind(2, descrip);
    st.bind(3, unit);
    st.bind(4, key);
    st.bind(5, scanValue);
    st.step();
    return st.changes() == 1;
}

} // namespace

TranslationTableStore::TranslationTableStore(Database& db) : m_db(db) {}

void TranslationTableStore::beginReads() {
    m_db.execute(kBeginReads);
}

void TranslationTableStore::endReads() {
    m_db.execute(kEndReads);
}

long long TranslationTableStore::count() {
    return single(m_db, kCount, {})->toLongLong();
}

std::optional<qint64> TranslationTableStore::firstRowId() {
    return singleId(m_db, kFirstRowId, {});
}

std::optional<qint64> TranslationTableStore::lastRowId() {
    return singleId(m_db, kLastRowId, {});
}

TranslationExtent TranslationTableStore::extent(bool wholeTable) {
    if (wholeTable && !m_db.isServer()) {
        m_db.execute(kSmallCache);
    }
    TranslationExtent extent;
    beginReads();
    extent.count = count();
    if (extent.count > 0) {
        const std::optional<qint64> first = firstRowId();
        const std::optional<qint64> last = lastRowId();
        if (first && last) {
            extent.firstRowId = *first;
            extent.lastRowId = *last;
        } else {
            extent.count = 0;
        }
    }
    endReads();
    return extent;
}

std::vector<TranslationEntry> TranslationTableStore::firstEntries(long long limit) {
    Statement st = m_db.prepare(kFirstEntries);
    st.bind(1, limit);
    return readEntries(st, limit);
}

std::vector<TranslationEntry> TranslationTableStore::entriesFrom(qint64 rowId, long long limit) {
    Statement st = m_db.prepare(kEntriesFrom);
    st.bind(1, rowId);
    st.bind(2, limit);
    return readEntries(st, limit);
}

std::optional<qint64> TranslationTableStore::rowIdAfter(qint64 rowId, long long skip) {
    return singleId(m_db, kRowIdAfter, {rowId, skip});
}

std::optional<qint64> TranslationTableStore::rowIdBefore(qint64 rowId, long long skip) {
    return singleId(m_db, kRowIdBefore, {rowId, skip});
}

bool TranslationTableStore::holdsRowId(qint64 rowId) {
    return single(m_db, kHoldsRowId, {rowId}).has_value();
}

long long TranslationTableStore::countBetween(qint64 lowRowId, qint64 highRowId) {
    return single(m_db, kCountBetween, {lowRowId, highRowId})->toLongLong();
}

long long TranslationTableStore::countBelow(qint64 rowId) {
    return single(m_db, kCountBelow, {rowId})->toLongLong();
}

std::optional<qint64> TranslationTableStore::findScanValuePrefix(const QString& prefix) {
    Statement st = m_db.prepare(kScanValuePrefixInOrder);
    for (int i = 1; i <= 3; ++i) {
        st.bind(i, prefix);
    }
    if (st.step() && st.column(1).toLongLong() == 1) {
        return st.column(0).toLongLong();
    }
    if (m_db.isServer()) {
        // A server's language-aware collation may weigh punctuation and spaces less than
        // letters, and so place other values inside that stretch.
        return singleId(m_db, kScanValuePrefixAnywhere, {prefix, prefix});
    }
    return std::nullopt;
}

std::optional<qint64> TranslationTableStore::findReturnValuePrefix(const QString& prefix) {
    return singleId(m_db, kReturnValuePrefix, {prefix, prefix});
}

TranslationFieldSizes TranslationTableStore::fieldSizes() const {
    TranslationFieldSizes sizes;
    for (const FieldInfo& f : m_db.fields(kTable)) {
        const int size = f.type == FieldType::kText ? f.size : 0;
        if (f.name.compare(u"ScanValue", Qt::CaseInsensitive) == 0) {
            sizes.scanValue = size;
        } else if (f.name.compare(u"ReturnValue", Qt::CaseInsensitive) == 0) {
            sizes.returnValue = size;
        } else if (f.name.compare(u"Descrip", Qt::CaseInsensitive) == 0) {
            sizes.descrip = size;
        }
    }
    return sizes;
}

bool TranslationTableStore::change(qint64 key, const QVariant& scanValue,
                                   const TranslationEdit& values) {
    Database::Transaction tx(m_db);
    if (!changeRow(m_db, key, scanValue, values.returnValue, values.descrip, values.unit)) {
        return false;
    }
    tx.commit();
    return true;
}

bool TranslationTableStore::remove(qint64 key, const QVariant& scanValue) {
    Database::Transaction tx(m_db);
    Statement st = m_db.prepare(removeSql(m_db));
    st.bind(1, key);
    st.bind(2, scanValue);
    st.step();
    if (st.changes() != 1) {
        return false;
    }
    tx.commit();
    return true;
}

void TranslationTableStore::removeAll() {
    Database::Transaction tx(m_db);
    m_db.execute(kRemoveAll);
    tx.commit();
}

QString TranslationTableStore::itemProblem(const TranslationItem& item) const {
    if (item.scanValue.isEmpty()) {
        return QStringLiteral("The scan value is empty.");
    }
    if (item.returnValue.trimmed().isEmpty()) {
        return QStringLiteral("Enter the return value to type for this scan.");
    }
    const TranslationFieldSizes sizes = fieldSizes();
    struct Check {
        const QString& value;
        QString what;
        int fieldSize;
        int limit;
    };
    const Check checks[] = {
        {item.scanValue, QStringLiteral("scan value"), sizes.scanValue, kItemScanValueLimit},
        {item.returnValue, QStringLiteral("return value"), sizes.returnValue,
         kItemReturnValueLimit},
        {item.description, QStringLiteral("description"), sizes.descrip, kItemDescriptionLimit},
    };
    for (const Check& c : checks) {
        const int limit = c.fieldSize > 0 ? std::min(c.fieldSize, c.limit) : c.limit;
        if (c.value.size() > limit) {
            return QStringLiteral("The %1 is longer than the %2 characters of its field (it has "
                                  "%3).")
                .arg(c.what)
                .arg(limit)
                .arg(c.value.size());
        }
    }
    return {};
}

UpsertResult TranslationTableStore::upsert(const TranslationItem& item, bool replace) {
    const QString problem = itemProblem(item);
    if (!problem.isEmpty()) {
        throw AppError(ErrNo::kFieldTooSmall, problem);
    }
    // As the imports write it: a description left empty is a single blank.
    const QString description = item.description.isEmpty() ? QStringLiteral(" ") : item.description;
    Database::Transaction tx(m_db);
    Statement find = m_db.prepare(
        byKey(m_db, kFindScanValue, QStringLiteral("rowid, ") + pgName(ProgramName::kScanValue)));
    find.bind(1, item.scanValue);
    if (find.step()) {
        if (!replace) {
            return UpsertResult::Exists;
        }
        const qint64 key = find.column(0).toLongLong();
        const QVariant stored = find.column(1);
        find.reset();
        // Another program may have deleted or renamed the entry since it was found (a
        // server does not lock what was only read).
        if (!changeRow(m_db, key, stored, item.returnValue, description, item.unit)) {
            throw AppError(ErrNo::kDatabaseLocked,
                           QStringLiteral("The entry of %1 changed while it was written; "
                                          "nothing was changed.")
                               .arg(item.scanValue));
        }
        tx.commit();
        return UpsertResult::Updated;
    }
    Statement insert = m_db.prepare(kInsert);
    insert.bind(1, item.scanValue);
    insert.bind(2, item.returnValue);
    insert.bind(3, description);
    insert.bind(4, item.unit);
    insert.step();
    tx.commit();
    return UpsertResult::Added;
}

QString TranslationTableStore::returnValueOf(const QString& scanValue) {
    Statement find = m_db.prepare(byKey(m_db, kReturnValueOf, pgName(ProgramName::kReturnValue)));
    find.bind(1, scanValue);
    return find.step() ? find.column(0).toString() : QString();
}

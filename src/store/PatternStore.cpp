// Reading and writing tblAppendStr, keeping its Use field as a recency rank.
#include "store/PatternStore.h"

#include "store/Database.h"
#include "store/EngineSql.h"

#include <utility>

namespace {

const QString kTable = QStringLiteral("tblAppendStr");

// The server's texts name the table and its fields through these.
const QString kT = pgName(ProgramName::kAppendStr);
const QString kNameField = pgName(ProgramName::kName);
const QString kStringField = pgName(QStringLiteral("String"));
const QString kUseField = pgName(QStringLiteral("Use"));

// A comparison with the pattern name in parameter n: SQLite compares the field without regard
// to the case of A-Z (NOCASE), and so does the server where the PrimaryKey holds the folded
// name (both sides folded, so that the index answers it); a table an earlier version keyed
// on the plain field compares as that field compares.
QString nameIs(const Database& db, int n) {
    const QString param = QStringLiteral("$%1").arg(n);
    return db.serverKeyFolded(ProgramName::kAppendStr)
               ? pgKeyFold(kNameField) + QStringLiteral(" = ") + pgKeyFold(param)
               : kNameField + QStringLiteral(" = ") + param;
}

EngineSql byNameQuery(const Database& db) {
    return {QStringLiteral(
                "SELECT Name, String, Use From tblAppendStr WHERE (((tblAppendStr.Name)=?));"),
            QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5")
                .arg(kNameField, kStringField, kUseField, kT, nameIs(db, 1))};
}
const EngineSql kRecentQuery{
    QStringLiteral("SELECT tblAppendStr.Name From tblAppendStr Where (((tblAppendStr.Use) > 0)) "
                   "ORDER BY tblAppendStr.Use DESC;"),
    QStringLiteral("SELECT %1 FROM %2 WHERE %3 > 0 ORDER BY %3 DESC")
        .arg(kNameField, kT, kUseField)};
EngineSql setStringStatement(const Database& db) {
    return {QStringLiteral("UPDATE tblAppendStr SET String = ? WHERE Name = ?"),
            QStringLiteral("UPDATE %1 SET %2 = $1 WHERE %3").arg(kT, kStringField, nameIs(db, 2))};
}
const EngineSql kAddStatement{
    QStringLiteral("INSERT INTO tblAppendStr (Name, String) VALUES (?, ?)"),
    QStringLiteral("INSERT INTO %1 (%2, %3) VALUES ($1, $2)").arg(kT, kNameField, kStringField)};
EngineSql removeStatement(const Database& db) {
    return {QStringLiteral("DELETE FROM tblAppendStr WHERE Name = ?"),
            QStringLiteral("DELETE FROM %1 WHERE %2").arg(kT, nameIs(db, 1))};
}
EngineSql setUseStatement(const Database& db) {
    return {QStringLiteral("UPDATE tblAppendStr SET Use = ? WHERE Name = ?"),
            QStringLiteral("UPDATE %1 SET %2 = $1 WHERE %3").arg(kT, kUseField, nameIs(db, 2))};
}
const EngineSql kAgeStatement{
    QStringLiteral("UPDATE tblAppendStr SET Use = Use - 1 WHERE Use > 0"),
    QStringLiteral("UPDATE %1 SET %2 = %2 - 1 WHERE %2 > 0").arg(kT, kUseField)};

constexpr int kCurrentUse = 6;

struct Found {
    StoredPattern pattern;
    QVariant use;
};

std::optional<Found> findIn(Database& db, const QString& name) {
    Statement st = db.prepare(byNameQuery(db));
    st.bind(1, name);
    if (!st.step()) {
        return std::nullopt;
    }
    return Found{{st.column(0).toString(), st.column(1).toString()}, st.column(2)};
}

} // namespace

PatternStore::PatternStore(QString databasePath) : m_path(std::move(databasePath)) {}

QList<StoredPattern> PatternStore::readStoredPatterns() const {
    Database db = Database::open(m_path);
    Recordset rs = db.openRecordset(kTable);
    QList<StoredPattern> rows;
    while (!rs.atEOF()) {
        const QVariant name = rs.value(QStringLiteral("Name"));
        // A row without a name cannot be chosen by name; listed, it would read as the
        // pattern whose name is empty.
        if (!name.isNull()) {
            rows.append({name.toString(), rs.value(QStringLiteral("String")).toString()});
        }
        rs.MoveNext();
    }
    rs.Close();
    db.close();
    return rows;
}

QStringList PatternStore::recentPatternNames() const {
    Database db = Database::open(m_path);
    Recordset rs = db.openRecordset(kRecentQuery, RecordsetType::Snapshot);
    QStringList names;
    while (!rs.atEOF()) {
        const QVariant name = rs.value(QStringLiteral("Name"));
        if (!name.isNull()) {
            names.append(name.toString());
        }
        rs.MoveNext();
    }
    rs.Close();
    db.close();
    return names;
}

std::optional<StoredPattern> PatternStore::find(const QString& name) const {
    Database db = Database::open(m_path);
    const std::optional<Found> f = findIn(db, name);
    db.close();
    if (!f) {
        return std::nullopt;
    }
    return f->pattern;
}

int PatternStore::nameFieldSize() const {
    Database db = Database::open(m_path);
    int size = 0;
    for (const FieldInfo& f : db.fields(kTable)) {
        if (f.name.compare(QStringLiteral("Name"), Qt::CaseInsensitive) == 0) {
            size = f.size;
        }
    }
    db.close();
    return size;
}

void PatternStore::save(const QString& name, const QString& string) const {
    Database db = Database::open(m_path);
    {
        Database::Transaction write(db);
        Statement set = db.prepare(setStringStatement(db));
        set.bind(1, string);
        set.bind(2, name);
        set.step();
        if (set.changes() == 0) {
            Statement add = db.prepare(kAddStatement);
            add.bind(1, name);
            add.bind(2, string);
            add.step();
        }
        write.commit();
    }
    db.close();
}

bool PatternStore::remove(const QString& name) const {
    Database db = Database::open(m_path);
    Statement st = db.prepare(removeStatement(db));
    st.bind(1, name);
    st.step();
    const bool removed = st.changes() > 0;
    db.close();
    return removed;
}

bool PatternStore::selectStoredPattern(
    const QString& name,
    const std::function<void(const QString& string, const QString& storedName)>& apply) const {
    const std::optional<StoredPattern> found = find(name);
    if (!found) {
        return false;
    }
    if (apply) {
        apply(found->string, found->name);
    }
    recordPatternUse(found->name);
    return true;
}

void PatternStore::recordPatternUse(const QString& name) const {
    Database db = Database::open(m_path);
    // All or nothing: a half-done renumbering would leave two patterns claiming the same
    // rank.
    Database::Transaction tx(db);
    // Read now, not when the pattern was looked up: a selection running in between (the
    // main window reacting to the new pattern) may already have made it the current one.
    const std::optional<Found> row = findIn(db, name);
    if (!row || (!row->use.isNull() && row->use.toLongLong() >= kCurrentUse)) {
        return;
    }
    Statement use = db.prepare(setUseStatement(db));
    use.bind(1, kCurrentUse + 1);
    use.bind(2, row->pattern.name);
    use.step();
    db.prepare(kAgeStatement).step();
    tx.commit();
    db.close();
}

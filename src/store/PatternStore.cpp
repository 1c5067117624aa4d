// Reading tblAppendStr and keeping its Use field as a recency rank.
#include "store/PatternStore.h"

#include "store/Database.h"
#include "store/Settings.h"
#include "store/SqlQuote.h"

namespace {

const QString kSelectByNameHead =
    QStringLiteral("SELECT tblAppendStr.* From tblAppendStr WHERE (((tblAppendStr.Name)='");
const QString kSelectByNameTail = QStringLiteral("'));");
const QString kRecentQuery =
    QStringLiteral("SELECT tblAppendStr.Name From tblAppendStr Where (((tblAppendStr.Use) > 0)) "
                   "ORDER BY tblAppendStr.Use DESC;");
const QString kUseQuery =
    QStringLiteral("SELECT tblAppendStr.Use From tblAppendStr Where (((tblAppendStr.Use) > 0)) "
                   "ORDER BY tblAppendStr.Use;");

constexpr int kCurrentUse = 6;

QString selectByName(const QString& name) {
    return kSelectByNameHead + SqlQuote(name) + kSelectByNameTail;
}

} // namespace

QList<StoredPattern> readStoredPatterns() {
    Database db = Database::open(DatabasePath());
    Recordset rs = db.openRecordset(QStringLiteral("tblAppendStr"));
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

QStringList recentPatternNames() {
    Database db = Database::open(DatabasePath());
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

bool selectStoredPattern(
    const QString& name,
    const std::function<void(const QString& string, const QString& storedName)>& apply) {
    QString string;
    QString storedName;
    {
        Database db = Database::open(DatabasePath());
        Recordset rs = db.openRecordset(selectByName(name), RecordsetType::Snapshot);
        if (rs.atEOF()) {
            return false;
        }
        string = rs.value(QStringLiteral("String")).toString();
        storedName = rs.value(QStringLiteral("Name")).toString();
    }
    if (apply) {
        apply(string, storedName);
    }
    recordPatternUse(storedName);
    return true;
}

void recordPatternUse(const QString& name) {
    Database db = Database::open(DatabasePath());
    Recordset row = db.openRecordset(selectByName(name));
    if (row.atEOF()) {
        return;
    }
    // Read now, not when the pattern was looked up: a selection running in between (the
    // main window reacting to the new pattern) may already have made it the current one.
    const QVariant use = row.value(QStringLiteral("Use"));
    if (!use.isNull() && use.toLongLong() >= kCurrentUse) {
        return;
    }
    // All or nothing: a half-done renumbering would leave two patterns claiming the same
    // rank.
    Database::Transaction tx(db);
    row.Edit();
    row.setValue(QStringLiteral("Use"), kCurrentUse + 1);
    row.Update();
    row.Close();
    Recordset ranks = db.openRecordset(kUseQuery);
    while (!ranks.atEOF()) {
        ranks.Edit();
        ranks.setValue(QStringLiteral("Use"), ranks.value(QStringLiteral("Use")).toLongLong() - 1);
        ranks.Update();
        ranks.MoveNext();
    }
    ranks.Close();
    tx.commit();
    db.close();
}

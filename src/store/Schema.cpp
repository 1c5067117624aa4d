// Schema checks and the start-up upgrade.
#include "store/Schema.h"

#include "store/Database.h"
#include "store/ServerSchema.h"

bool TableExists(const Database& db, const QString& name) {
    const QStringList names = db.tableNames();
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& t) { return t.compare(name, Qt::CaseInsensitive) == 0; });
}

bool FieldExists(const Database& db, const QString& table, const QString& name) {
    const QList<FieldInfo> fields = db.fields(table);
    return std::any_of(fields.begin(), fields.end(), [&](const FieldInfo& f) {
        return f.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// A size given for another type becomes 0: EnsureUnitField passes 1 with a double, and createField
// receives 0.
void AddField(Database& db, const QString& table, const QString& name, int type, int size) {
    db.createField(table, name, type, type == FieldType::kText && size > 0 ? size : 0);
}

// The check makes this repeatable: once the field exists, in any letter case, later starts leave
// the table alone.
void EnsureUnitField(Database& db, const QString& table) {
    if (!FieldExists(db, table, QStringLiteral("Unit"))) {
        AddField(db, table, QStringLiteral("Unit"), FieldType::kDouble, 1);
    }
}

// Running it again changes nothing, since a prefixed pattern passes the test. "<RET>" becomes
// "<RetVal><RET>"; the match is case-sensitive, so "<retval>" also gets the prefix.
void UpgradePatterns(Database& db) {
    Recordset rs = db.openRecordset(QStringLiteral("tblAppendStr"), RecordsetType::Table);
    // A fresh recordset already stands on its first row, so no MoveFirst is needed, and an empty
    // table skips the loop.
    while (!rs.atEOF()) {
        const QVariant v = rs.value(QStringLiteral("String"));
        // A row without a pattern gets "<RetVal>" alone, so every stored pattern types the value.
        const QString s = v.isNull() ? QString() : v.toString();
        if (!s.contains(QStringLiteral("<RetVal>"), Qt::CaseSensitive)) {
            // Edit must come before setValue, and Update before MoveNext, so that the change is
            // stored while its row is still current.
            rs.Edit();
            rs.setValue(QStringLiteral("String"), QStringLiteral("<RetVal>") + s);
            rs.Update();
        }
        rs.MoveNext();
    }
    rs.Close();
}

void upgradeLocalDatabase(Database& db) {
    EnsureUnitField(db, QStringLiteral("tblScanReturn"));
    EnsureUnitField(db, QStringLiteral("tblImportErrors"));
    EnsureUnitField(db, QStringLiteral("tblPreview"));
    UpgradePatterns(db);
}

void upgradeSharedDatabase(Database& db) {
    upgradeServerKeys(db); // nothing to do on a file
    EnsureUnitField(db, QStringLiteral("tblScanReturn"));
    EnsureUnitField(db, QStringLiteral("tblImportErrors"));
    UpgradePatterns(db);
}

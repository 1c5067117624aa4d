// The imports' statements on accsys.mdb. The file is never on a server, so each statement is
// written for SQLite alone: on a server it fails, saying so.
#include "store/AccountingImportStore.h"

#include "store/Database.h"
#include "store/EngineSql.h"

namespace {

// Answers the imports' questions about one accounting system. Each public function below opens
// accsys.mdb for itself, runs one or more of these statements through query(), which binds the
// system's name as ?1, and copies the rows into plain strings, lists or structs. The functions
// share no state and can be called in any order. Column numbers in the code follow the order of
// the SELECT lists, so the two must be changed together.
const EngineSql kCapabilities{
    QStringLiteral("SELECT UseQBSDK, UseIFF, UseTDF, UseCSV, UseQBSDK7, Country FROM "
                   "tblAccounting WHERE Accounting = ?1 ORDER BY rowid LIMIT 1"),
    {}};
const EngineSql kScanFields{QStringLiteral("SELECT Field FROM tblImport WHERE Accounting = ?1 AND "
                                           "Control = 'cmbItemScan0' ORDER BY rowid"),
                            {}};
// DEFAULT is an SQL keyword, so the column name needs its brackets.
const EngineSql kDescriptionFields{
    QStringLiteral("SELECT Field, [default] FROM tblImport WHERE Accounting = ?1 AND Control = "
                   "'cmbItemDescrip' ORDER BY rowid"),
    {}};
const EngineSql kReturnField{QStringLiteral("SELECT Field FROM tblImport WHERE Accounting = ?1 "
                                            "AND Control = 'txtItemRet' ORDER BY rowid LIMIT 1"),
                             {}};
const EngineSql kIsField{
    QStringLiteral("SELECT 1 FROM tblImport WHERE Accounting = ?1 AND Field = ?2 LIMIT 1"), {}};
const EngineSql kFields{QStringLiteral("SELECT Field FROM tblImport WHERE Accounting = ?1 AND "
                                       "Field IS NOT NULL ORDER BY rowid"),
                        {}};
const EngineSql kScanPosition{
    QStringLiteral("SELECT Position FROM tblImport WHERE Accounting = ?1 AND Control = "
                   "'cmbItemScan0' AND Field = ?2 ORDER BY rowid LIMIT 1"),
    {}};
const EngineSql kFieldPosition{QStringLiteral("SELECT Position FROM tblImport WHERE Accounting = "
                                              "?1 AND Field = ?2 ORDER BY rowid LIMIT 1"),
                               {}};
// Without a description row the description is empty (" "), not the scan code.
const EngineSql kDescriptionPosition{
    QStringLiteral("SELECT Position, Field FROM tblImport WHERE Accounting = ?1 AND Control = "
                   "'cmbItemDescrip' ORDER BY rowid LIMIT 1"),
    {}};
// A row whose Exclude is NULL is dropped too, because NULL <> 0 is not true in SQL.
const EngineSql kExcludedCodes{
    QStringLiteral("SELECT Code FROM tblExclude WHERE Accounting = ?1 AND Type = 'Products' AND "
                   "[Exclude] <> 0 AND Code IS NOT NULL ORDER BY rowid"),
    {}};
// Also without exclusions: the kind tells group items and the kinds never imported.
const EngineSql kKindPosition{
    QStringLiteral("SELECT location FROM tblExcludeLocation WHERE accounting = ?1 AND type = "
                   "'Products' ORDER BY rowid LIMIT 1"),
    {}};
// Unlike kExcludedCodes, this keeps the rows whose Exclude is 0 or NULL; without an ORDER BY the
// row order is left to the engine.
const EngineSql kProductExclusions{
    QStringLiteral(
        "SELECT Code, Exclude FROM tblExclude WHERE Accounting = ?1 AND Type = 'Products'"),
    {}};

// Pass `second` for the statements that name ?2: an unbound parameter is NULL in SQLite, and a
// comparison with it matches no row.
Statement query(Database& db, const EngineSql& sql, const QString& accounting,
                const QVariant& second = {}) {
    Statement st = db.prepare(sql);
    st.bind(1, accounting);
    // A QVariant made from a null QString is still valid, so an unset field name is bound as well.
    if (second.isValid()) {
        st.bind(2, second);
    }
    return st;
}

// Steps the statement to its end. A NULL becomes an empty string and is not skipped, so statements
// that must not give such entries filter them with IS NOT NULL.
QStringList firstColumn(Statement& st) {
    QStringList values;
    while (st.step()) {
        values << st.column(0).toString();
    }
    return values;
}

// The first row's number, 0 when there is no row or it holds no value.
int positionOf(Statement&& st) {
    // Text that is not a number gives 0 as well, so callers cannot tell it from a missing row.
    const QVariant v = st.step() ? st.column(0) : QVariant();
    return v.isNull() ? 0 : v.toInt();
}

} // namespace

AccountingCapabilities readAccountingCapabilities(const QString& accsysPath,
                                                  const QString& accounting) {
    Database acc = Database::open(accsysPath);
    Statement st = query(acc, kCapabilities, accounting);
    AccountingCapabilities caps;
    if (!st.step()) {
        return caps;
    }
    // Reads the row `st` stands on, so it may be called only after step() succeeded. Any nonzero
    // number is Yes, -1 as well as 1.
    const auto flag = [&st](int i) {
        const QVariant v = st.column(i);
        return !v.isNull() && v.toLongLong() != 0;
    };
    caps.found = true;
    caps.UseQBSDK = flag(0);
    caps.UseIFF = flag(1);
    caps.UseTDF = flag(2);
    caps.UseCSV = flag(3);
    caps.UseQBSDK7 = flag(4);
    const QVariant country = st.column(5);
    caps.Country = country.isNull() ? QString() : country.toString();
    return caps;
}

QStringList scanFieldChoices(const QString& accsysPath, const QString& accounting) {
    Database acc = Database::open(accsysPath);
    Statement st = query(acc, kScanFields, accounting);
    return firstColumn(st);
}

DescriptionChoices descriptionFieldChoices(const QString& accsysPath, const QString& accounting) {
    Database acc = Database::open(accsysPath);
    Statement st = query(acc, kDescriptionFields, accounting);
    DescriptionChoices choices;
    while (st.step()) {
        const QString field = st.column(0).toString();
        choices.fields << field;
        const QVariant isDefault = st.column(1);
        // A later default row overwrites an earlier one: with A = -1, B = 0 and C = 1 the fields
        // are A, B, C and the default is C.
        if (!isDefault.isNull() && isDefault.toLongLong() != 0) {
            choices.defaultField = field;
        }
    }
    return choices;
}

QString returnFieldOf(const QString& accsysPath, const QString& accounting) {
    Database acc = Database::open(accsysPath);
    Statement st = query(acc, kReturnField, accounting);
    // A first row with a NULL Field gives empty text, just as no row does.
    return st.step() ? st.column(0).toString() : QString();
}

bool isFieldOfAccounting(const QString& accsysPath, const QString& accounting,
                         const QString& field) {
    Database acc = Database::open(accsysPath);
    Statement st = query(acc, kIsField, accounting, field);
    return st.step();
}

QStringList fieldsOfAccounting(const QString& accsysPath, const QString& accounting) {
    Database acc = Database::open(accsysPath);
    Statement st = query(acc, kFields, accounting);
    QStringList fields;
    // Repeats are dropped here without regard to letter case, and the first spelling keeps its
    // place: Name, NAME, Desc gives Name, Desc.
    for (const QString& field : firstColumn(st)) {
        if (!fields.contains(field, Qt::CaseInsensitive)) {
            fields << field;
        }
    }
    return fields;
}

IifLayout readIifLayout(const QString& accsysPath, const QString& accounting,
                        const QString& scanField, const QString& returnField) {
    Database acc = Database::open(accsysPath);
    IifLayout layout;
    layout.scanField = scanField;
    layout.returnField = returnField;
    // The scan field is looked up among the cmbItemScan0 rows alone, the return field under any
    // Control. The names set above stay as given even when a position comes out as 0.
    layout.scanPosition = positionOf(query(acc, kScanPosition, accounting, scanField));
    layout.returnPosition = positionOf(query(acc, kFieldPosition, accounting, returnField));
    {
        // Position and name come from the same row, so they belong together. The block ends this
        // statement before the next one is prepared.
        Statement desc = query(acc, kDescriptionPosition, accounting);
        if (desc.step()) {
            const QVariant v = desc.column(0);
            layout.descriptionPosition = v.isNull() ? 0 : v.toInt();
            layout.descriptionField = desc.column(1).toString();
        }
    }
    {
        Statement excluded = query(acc, kExcludedCodes, accounting);
        layout.excluded = firstColumn(excluded);
    }
    layout.kindPosition = positionOf(query(acc, kKindPosition, accounting));
    return layout;
}

QList<ProductExclusion> productExclusions(const QString& accsysPath, const QString& accounting) {
    Database acc = Database::open(accsysPath);
    Statement st = query(acc, kProductExclusions, accounting);
    QList<ProductExclusion> rows;
    while (st.step()) {
        // Exclude stays a QVariant because converting it to a number would make NULL look like 0.
        rows.append(ProductExclusion{st.column(0).toString(), st.column(1)});
    }
    return rows;
}

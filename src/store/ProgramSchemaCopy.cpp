// The program's own schema, the check of a shared file for objects the program did not
// create, and the copy of a backup's rows into a database built from that schema.
#include "store/ProgramSchemaCopy.h"

#include "ProgramSchemaSql.h"
#include "core/AppError.h"
#include "store/Database.h"
#include "store/FileCase.h"
#include "store/SqlDialect.h"
#include "store/SqliteSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace store_detail;

namespace {

struct IndexKey {
    QString field;
    QString collation;
};

// What an index does: on which table, over which fields, whether it keeps them unique. An
// index on an expression or with a condition is never the program's.
struct IndexShape {
    QString table;
    bool unique = false;
    bool partial = false;
    bool onExpression = false;
    QList<IndexKey> keys;
};

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool sameShape(const IndexShape& a, const IndexShape& b) {
    if (!sameName(a.table, b.table) || a.unique != b.unique || a.partial || b.partial ||
        a.onExpression || b.onExpression || a.keys.size() != b.keys.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.keys.size(); ++i) {
        // The order and collation of a key are left out: an index that only sorts or
        // compares differently runs nothing, and older files may differ there.
        if (!sameName(a.keys[i].field, b.keys[i].field)) {
            return false;
        }
    }
    return true;
}

// Reads an index's shape through `prepare` (an SQL text to a statement with bind, step and
// column), so that the program's reference schema and an opened database are read alike.
template <typename Prepare>
IndexShape readIndexShape(Prepare&& prepare, const QString& index, const QString& table) {
    IndexShape shape;
    shape.table = table;
    {
        auto list = prepare(QStringLiteral("SELECT \"unique\", partial FROM pragma_index_list(?1) "
                                           "WHERE name = ?2"));
        list.bind(1, table);
        list.bind(2, index);
        if (list.step()) {
            shape.unique = list.column(0).toInt() != 0;
            shape.partial = list.column(1).toInt() != 0;
        }
    }
    auto keys = prepare(QStringLiteral("SELECT cid, name, coll FROM "
                                       "pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno"));
    keys.bind(1, index);
    while (keys.step()) {
        if (keys.column(0).toInt() < 0) {
            shape.onExpression = true; // -2: an expression; -1: the row id itself
        }
        shape.keys.append(IndexKey{keys.column(1).toString(), keys.column(2).toString()});
    }
    return shape;
}

struct ProgramIndex {
    QString name;
    IndexShape shape;
};

struct ProgramTable {
    QString name;
    QStringList fields;
};

struct Reference {
    QList<SchemaObject> objects;
    QList<ProgramTable> tables;
    QList<ProgramIndex> indexes;
};

// Built once from the compiled-in SQL in a database in memory.
const Reference& reference() {
    static const Reference ref = [] {
        Reference r;
        ConnectionPtr c =
            openSqlite(QStringLiteral(":memory:"), QStringLiteral("the program's own schema"),
                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY, 0);
        char* message = nullptr;
        if (sqlite3_exec(c->db, kProgramSchemaSql, nullptr, nullptr, &message) != SQLITE_OK) {
            const QString why = QString::fromUtf8(message ? message : "");
            sqlite3_free(message);
            throw AppError(ErrNo::kEngine,
                           QStringLiteral("The program's own schema cannot be built: %1").arg(why));
        }
        const auto prepare = [&c](const QString& sql) { return Stmt(c, sql); };
        Stmt list(c, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE "
                                    "sql IS NOT NULL ORDER BY rowid"));
        while (list.step()) {
            SchemaObject o{list.column(0).toString(), list.column(1).toString(),
                           list.column(2).toString(), list.column(3).toString()};
            if (o.type == u"table") {
                ProgramTable t{o.name, {}};
                for (const ColumnInfo& ci : tableColumns(c, o.name)) {
                    t.fields << ci.name;
                }
                r.tables.append(t);
            } else {
                r.indexes.append(ProgramIndex{o.name, readIndexShape(prepare, o.name, o.table)});
            }
            r.objects.append(o);
        }
        return r;
    }();
    return ref;
}

const ProgramIndex* programIndex(const QString& name) {
    const QList<ProgramIndex>& all = reference().indexes;
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const ProgramIndex& i) { return sameName(i.name, name); });
    return it == all.end() ? nullptr : &*it;
}

bool isVirtualTable(const QString& sql) {
    // The engine keeps the statement's first words in this one spelling.
    return sql.startsWith(QStringLiteral("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive);
}

QString withDefaultExtension(const QString& path) {
    return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".mdb") : path;
}

void removeDatabaseFile(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// The source table's fields that the program's table has, in the program's order.
QStringList sharedFields(const ConnectionPtr& c, const QString& sourceTable,
                         const ProgramTable& table) {
    // table_info leaves out computed fields: what the backup computes is not its data.
    Stmt info(c, QStringLiteral("SELECT name FROM pragma_table_info(?1, 'src')"));
    info.bind(1, sourceTable);
    QStringList present;
    while (info.step()) {
        present << info.column(0).toString();
    }
    QStringList fields;
    for (const QString& f : table.fields) {
        if (present.contains(f, Qt::CaseInsensitive)) {
            fields << f;
        }
    }
    return fields;
}

// The first value the source holds twice where one of the program's unique indexes of
// `table` allows it once, with its field; empty when none is found.
std::pair<QString, QString> firstDuplicate(const ConnectionPtr& c, const QString& sourceTable,
                                           const ProgramTable& table, const QStringList& fields) {
    for (const ProgramIndex& index : reference().indexes) {
        if (!sameName(index.shape.table, table.name) || !index.shape.unique) {
            continue;
        }
        QStringList groups;
        QStringList notNull;
        for (const IndexKey& k : index.shape.keys) {
            if (!fields.contains(k.field, Qt::CaseInsensitive)) {
                groups.clear();
                break;
            }
            groups << quoteIdentifier(k.field) + QStringLiteral(" COLLATE ") + k.collation;
            notNull << quoteIdentifier(k.field) + QStringLiteral(" IS NOT NULL");
        }
        if (groups.isEmpty()) {
            continue;
        }
        Stmt find(c, QStringLiteral("SELECT %1 FROM src.%2 WHERE %3 GROUP BY %4 HAVING count(*) > "
                                    "1 LIMIT 1")
                         .arg(quoteIdentifier(index.shape.keys.first().field),
                              quoteIdentifier(sourceTable), notNull.join(QStringLiteral(" AND ")),
                              groups.join(u',')));
        if (find.step()) {
            return {find.column(0).toString(), index.shape.keys.first().field};
        }
    }
    return {};
}

void copyTable(const ConnectionPtr& c, const QString& sourcePath, const ProgramTable& table) {
    QString sourceTable;
    {
        Stmt find(c, QStringLiteral("SELECT name, sql FROM src.sqlite_master WHERE type = 'table' "
                                    "AND name = ?1 COLLATE NOCASE"));
        find.bind(1, table.name);
        if (!find.step()) {
            return; // a view or nothing by that name: no rows of the program's
        }
        sourceTable = find.column(0).toString();
        if (isVirtualTable(find.column(1).toString())) {
            throw AppError(ErrNo::kNotADatabase,
                           QStringLiteral("In '%1' the table '%2' is a virtual table, not a "
                                          "table of this program's database.")
                               .arg(QDir::toNativeSeparators(sourcePath), sourceTable));
        }
    }
    const QStringList fields = sharedFields(c, sourceTable, table);
    if (fields.isEmpty()) {
        return;
    }
    QStringList quoted;
    for (const QString& f : fields) {
        quoted << quoteIdentifier(f);
    }
    const QString list = quoted.join(u',');
    const QString insert =
        QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM src.%3")
            .arg(quoteIdentifier(table.name), list, quoteIdentifier(sourceTable));
    std::optional<Stmt> copy;
    try {
        copy.emplace(c, insert + QStringLiteral(" ORDER BY rowid"));
    } catch (const AppError&) {
        copy.emplace(c, insert); // a table without row ids keeps its key order
    }
    try {
        copy->step();
    } catch (const AppError& e) {
        if (e.number != ErrNo::kDuplicateKey) {
            throw;
        }
        const auto [value, field] = firstDuplicate(c, sourceTable, table, fields);
        throw AppError(
            ErrNo::kDuplicateKey,
            field.isEmpty()
                ? QStringLiteral("The table '%1' in '%2' holds a key twice that this "
                                 "program keeps unique.")
                      .arg(table.name, QDir::toNativeSeparators(sourcePath))
                : QStringLiteral("The table '%1' in '%2' holds '%3' more than once in "
                                 "the field '%4', which this program keeps unique.")
                      .arg(table.name, QDir::toNativeSeparators(sourcePath), value, field));
    }
}

} // namespace

const QList<SchemaObject>& programSchema() {
    return reference().objects;
}

QList<std::pair<QString, QStringList>> programTablesAndFields() {
    QList<std::pair<QString, QStringList>> out;
    for (const ProgramTable& t : reference().tables) {
        out.append({t.name, t.fields});
    }
    return out;
}

std::optional<ForeignObject> firstForeignObject(Database& db) {
    if (db.isServer()) {
        return std::nullopt;
    }
    const auto prepare = [&db](const QString& sql) { return db.prepareNative(sql); };
    Statement list = db.prepareNative(
        QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid"));
    while (list.step()) {
        const QString type = list.column(0).toString();
        const QString name = list.column(1).toString();
        const QVariant sql = list.column(3);
        if (type == u"trigger" || type == u"view") {
            return ForeignObject{type, name};
        }
        if (type == u"table" && isVirtualTable(sql.toString())) {
            return ForeignObject{QStringLiteral("virtual table"), name};
        }
        if (type != u"index" || sql.isNull()) {
            continue; // a table, or the index of a table's own constraint
        }
        const ProgramIndex* own = programIndex(name);
        if (own == nullptr ||
            !sameShape(readIndexShape(prepare, name, list.column(2).toString()), own->shape)) {
            return ForeignObject{QStringLiteral("index"), name};
        }
    }
    return std::nullopt;
}

void requireOnlyProgramObjects(Database& db) {
    if (const std::optional<ForeignObject> foreign = firstForeignObject(db)) {
        throw AppError(ErrNo::kNotADatabase,
                       QStringLiteral("The shared database '%1' holds the %2 \"%3\", which this "
                                      "program did not create; it is not used.")
                           .arg(QDir::toNativeSeparators(db.path()), foreign->kind, foreign->name));
    }
}

void requireOnlyProgramObjects(const QString& path) {
    if (Database::isServerUri(path)) {
        return;
    }
    Database db = Database::open(path);
    requireOnlyProgramObjects(db);
}

void copyProgramRows(const QString& source, const QString& target) {
    const Reference& ref = reference();
    const QString sourcePath =
        resolveFileCase(QDir::fromNativeSeparators(withDefaultExtension(source)));
    if (!QFileInfo(sourcePath).isFile()) {
        throw AppError(
            ErrNo::kDatabaseNotFound,
            QStringLiteral("Could not find file '%1'.").arg(QDir::toNativeSeparators(sourcePath)));
    }
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() && (!targetInfo.isFile() || targetInfo.size() > 0)) {
        throw AppError(
            ErrNo::kDatabaseExists,
            QStringLiteral("Database '%1' already exists.").arg(QDir::toNativeSeparators(target)));
    }
    try {
        ConnectionPtr c =
            openSqlite(target, QDir::toNativeSeparators(target),
                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, Database::kDefaultBusyTimeoutMs);
        {
            Stmt attach(c, QStringLiteral("ATTACH DATABASE ?1 AS src"));
            attach.bind(1, sourcePath);
            attach.step();
        }
        {
            // Reading the source's schema proves it is a database.
            Stmt probe(c, QStringLiteral("SELECT count(*) FROM src.sqlite_master"));
            probe.step();
        }
        // Deferred: the source is only read, and may sit on a medium that cannot be written.
        Stmt(c, QStringLiteral("BEGIN")).step();
        for (const SchemaObject& o : ref.objects) {
            Stmt(c, o.sql).step();
        }
        for (const ProgramTable& t : ref.tables) {
            copyTable(c, sourcePath, t);
        }
        Stmt(c, QStringLiteral("COMMIT")).step();
        Stmt(c, QStringLiteral("DETACH DATABASE src")).step();
    } catch (...) {
        removeDatabaseFile(target);
        throw;
    }
}

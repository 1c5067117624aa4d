// A database file from elsewhere (a backup to restore, a shared file) is data, never code.
// The program's own schema is the one its delivered dbscan.mdb is built from; a restore
// builds the new database from that schema and takes only the rows of the program's tables
// from the backup, and a shared file that holds anything able to act inside the program (a
// trigger, a view, a virtual table, an index the program did not create) is refused.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class Database;

// One object of a database's schema as the engine lists it.
struct SchemaObject {
    QString type; // "table" or "index"
    QString name;
    QString table;
    QString sql;
    friend bool operator==(const SchemaObject&, const SchemaObject&) = default;
};

// The tables and indexes of the program's own database, in the order they are created.
const QList<SchemaObject>& programSchema();
// The program's own tables, each with its fields in their order.
QList<std::pair<QString, QStringList>> programTablesAndFields();

// An object of a database file that this program did not create and that could act in it.
struct ForeignObject {
    QString kind; // "trigger", "view", "virtual table" or "index"
    QString name;
};

// The first such object of a SQLite database (in the order the file lists them): any
// trigger, view or virtual table, and any index other than the program's own (the same
// name, table, fields and uniqueness, on no expression and no condition).
// Ordinary tables are data, whatever their names, and so are the indexes that their own
// UNIQUE or PRIMARY KEY constraints need. Nothing for a database on a server.
std::optional<ForeignObject> firstForeignObject(Database& db);

// Fails (ErrNo::kNotADatabase) when the shared database holds an object of that kind, with a
// message naming it. Nothing is written.
void requireOnlyProgramObjects(Database& db);
// The same for the shared database at `path`; a server's address is not checked.
void requireOnlyProgramObjects(const QString& path);

// Builds a new database at `target` (a file that must not exist, or be empty) from the
// program's own schema, and copies into it the rows of the program's tables in the database
// at `source`, in the source's row order: the fields the program knows and the source has,
// a field the source lacks getting its default. A program table the source lacks stays
// empty. Nothing else of the source is copied, the source is only read, and nothing it
// declares runs. Fails when a program table is a virtual table in the source, or when the
// source holds a value twice where the program's index holds it once; on a failure no
// file is left at `target`.
void copyProgramRows(const QString& source, const QString& target);

// The engine's side of database maintenance on a database file: its checks, row counts,
// journal and lock modes, and the compacted copy. Maintenance decides what to do; the
// statements that do it live here.
#pragma once

#include <QString>

#include <utility>
#include <vector>

class Database;

class MaintenanceStore {
public:
    using TableCounts = std::vector<std::pair<QString, qint64>>;

    explicit MaintenanceStore(Database& db);

    // The first line of the engine's full check (pages, rows and indexes): "ok" for a
    // sound file. A database on a server is checked by its server, not by the program:
    // asked there, this fails saying so.
    QString integrityCheck();
    // The same for pages and rows only: the file's indexes are not looked at, so no
    // expression a file from elsewhere put in one is evaluated.
    QString quickCheck();
    // The rows of a table; fails when the name cannot be written into a statement.
    qint64 rowCount(const QString& table);
    // Every table with its number of rows.
    TableCounts tableRowCounts();

    // The journal mode in lower case ("delete", "wal", ...).
    QString journalMode();
    // Copies a write-ahead log into the file and empties it.
    void checkpointLog();
    // Asks for the rollback journal and answers the mode the engine is in afterwards (still
    // "wal" while another connection has the log open).
    QString leaveWriteAheadLog();
    // Takes the engine's exclusive lock and keeps it after the transaction ends: no other
    // connection reads or writes the file until this one closes. Fails while another
    // connection holds a lock.
    void holdExclusively();
    // A compacted copy of the database at `target` (which must not exist yet).
    void vacuumInto(const QString& target);

private:
    Database& m_db;
};

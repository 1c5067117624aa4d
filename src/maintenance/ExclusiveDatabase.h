// A database file taken for one maintenance step alone, across every process: no other
// connection, in this program or in another (an import running beside it, a second
// program), reads or writes it while the step runs, and none has it open in write-ahead
// mode. The engine's own locks decide this, so a program that is not ours counts too.
//
// Taking it checkpoints a write-ahead log into the file and returns the file to the
// rollback journal (which needs every other write-ahead connection gone), then locks the
// file exclusively until the object goes. A file put in its place by a rename while it is
// held cannot meet a log or journal of the old one.
#pragma once

#include "core/AppError.h"
#include "store/Database.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

class ExclusiveDatabase {
public:
    // Takes the database at `path`. Fails with ErrNo::kDatabaseLocked and a message naming
    // the file as in use when another connection holds it; with the engine's error when
    // it cannot be opened at all.
    explicit ExclusiveDatabase(const QString& path);
    ~ExclusiveDatabase();
    ExclusiveDatabase(const ExclusiveDatabase&) = delete;
    ExclusiveDatabase& operator=(const ExclusiveDatabase&) = delete;

    const QString& path() const { return m_path; }
    // The one connection that may read the database while it is held.
    Database& db() { return *m_db; }
    // The file, open for reading its bytes while it is held.
    QFile& file() { return m_file; }

    // The refusal when another connection holds the database at `path`.
    static AppError inUse(const QString& path);
    // The files beside a database that the engine would play back into a file of its
    // name: its rollback journal, write-ahead log and shared-memory index.
    static QStringList sideFiles(const QString& path);
    // Removes what is left of those beside `path`, which must be held (or be no database
    // anyone can open), and fails when one of them stays.
    static void clearSideFiles(const QString& path);

private:
    QString m_path;
    std::optional<Database> m_db;
    QFile m_file;
};

// The database connection of one import or preview build: the lock wait of the target, a
// bounded page cache, and (for a local file that is not the shared database) write-ahead
// logging for as long as the connection is open, so that readers such as a running
// program's lookups see the committed table and never wait for the import.
#pragma once

#include "store/Database.h"
#include "store/DatabaseUse.h"

#include <QString>

class ImportConnection {
public:
    // `sharedDatabase`: the target is the shared database, which must hold only the
    // program's own objects and keeps its journal.
    ImportConnection(const QString& path, bool sharedDatabase, int busyTimeoutMs);
    ~ImportConnection();
    ImportConnection(const ImportConnection&) = delete;
    ImportConnection& operator=(const ImportConnection&) = delete;

    Database& db() { return m_db; }
    bool writeAheadLog() const { return m_wal; }

private:
    // Work that needs the file to itself (compaction, repair) sees the import running.
    DatabaseUse m_use;
    Database m_db;
    bool m_wal = false;
};

// True when the file lies on a local disk (not a network file system).
bool isOnLocalDisk(const QString& path);

// Which parts of this program are using a database file, for work that must have the file
// to itself (compaction, repair, restore). A window that reads or writes a database while
// it is open (the translation table window, the mapping window, the preview) holds a
// DatabaseUse for as long as it is open, whether or not a connection is open at the moment.
#pragma once

#include <QString>
#include <QStringList>

class DatabaseUse {
public:
    // Registers `who` (a name to show, e.g. "the Translation Table window") as using the
    // database at `path`. A path without extension means ".mdb", as for Database::open; a
    // server's address stays as it is.
    DatabaseUse(const QString& path, const QString& who);
    ~DatabaseUse();

    DatabaseUse(DatabaseUse&& other) noexcept;
    DatabaseUse& operator=(DatabaseUse&& other) noexcept;
    DatabaseUse(const DatabaseUse&) = delete;
    DatabaseUse& operator=(const DatabaseUse&) = delete;

private:
    void release() noexcept;
    int m_id = 0; // 0: moved from
};

// The names of the users of the database at `path`, in the order they registered. Two
// paths are the same database when they name the same file: any spelling, a symbolic link
// or a hard link to it.
QStringList databaseUsers(const QString& path);

// Whether two paths name the same file (after following links; hard links count). A file
// that does not exist is compared by its cleaned absolute path. A server's address
// (postgresql://...) is never a file: it names the same database only as another spelling
// of the same address, and the file system is not asked about it.
bool sameDatabaseFile(const QString& a, const QString& b);

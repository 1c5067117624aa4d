// The file operations of database maintenance, one call per step, so that every step can
// fail on its own (a full disk, a read-only folder, a failing medium) and the steps around
// it can make sure that nothing is lost. The program uses this class as it is; tests put a
// layer that fails at a chosen step in its place.
//
// A work file (a name made by makeTempFile) is held by this object until it is removed or
// renamed: another process, or a later run, can tell a work file in use from one left
// behind by a run that was cut short, and removes only the latter.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class Database;
class QFile;

class MaintenanceFiles {
public:
    MaintenanceFiles() = default;
    virtual ~MaintenanceFiles();
    MaintenanceFiles(const MaintenanceFiles&) = delete;
    MaintenanceFiles& operator=(const MaintenanceFiles&) = delete;

    // A consistent copy of the database at `source`, taken through the engine (compacted,
    // as the engine rebuilds every page), written to `target`, which must not exist or be
    // empty.
    virtual void vacuumInto(const QString& source, const QString& target);
    // The same through a connection that is already open (and may hold the database for
    // itself alone, so that no other connection could read it).
    virtual void vacuumInto(Database& source, const QString& target);
    // A new database at `target` (which must not exist or be empty) built from the
    // program's own schema, holding only the rows of the program's tables of the database
    // at `source`: nothing else of a file from elsewhere is taken over.
    virtual void copyProgramRows(const QString& source, const QString& target);
    // Rebuilds the (closed) database at `path` from every row that can still be read when
    // it is damaged; returns the rows that could not be saved.
    virtual long long repairInPlace(const QString& path);
    // A byte copy of the file `from` (open for reading) into `to`: a new file, or an empty
    // work file made by makeTempFile. `from` is read from its start and left open: closing a
    // descriptor of a database file would end every lock this process holds on it.
    virtual void copyFile(QFile& from, const QString& to);
    // A second name `to` (which must not exist) for the file `from` (a hard link), or a
    // byte copy with the same mode where links are impossible; `from` stays open.
    virtual void linkOrCopy(QFile& from, const QString& to);
    // A new empty work file with a name of its own in `folder`, starting with `prefix`,
    // with the mode a new file of this user gets.
    virtual QString makeTempFile(const QString& folder, const QString& prefix);
    // Gives the file `to` the permissions of the file `from`.
    virtual void copyMode(const QString& from, const QString& to);
    // Writes a file's data through to the disk.
    virtual void syncFile(const QString& path);
    // Writes a folder's entries (new names, renames) through to the disk.
    virtual void syncFolder(const QString& folder);
    // Gives `from` the name `to` in one step, replacing a file of that name.
    virtual void replace(const QString& from, const QString& to);
    // Removes a file when it exists; true when none is left.
    virtual bool remove(const QString& path);

    // Whether a file name in a maintenance folder is one of the work files that
    // maintenance makes (and that nothing else may leave there).
    static bool isWorkFileName(const QString& name);
    // Removes the work files in `folder` that no process (this one included) holds, and
    // the journals and side files they left; returns the names removed. Never fails.
    static QStringList removeStaleWorkFiles(const QString& folder);

private:
    // Lets go of a work file held since makeTempFile.
    void release(const QString& path);

    QHash<QString, int> m_held; // work file -> the descriptor holding it
};

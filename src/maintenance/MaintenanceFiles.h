// The file operations of database maintenance, one call per step, so that every step can
// fail on its own (a full disk, a read-only folder, a failing medium) and the steps around
// it can make sure that nothing is lost. The program uses this class as it is; tests put a
// layer that fails at a chosen step in its place.
#pragma once

#include <QString>

class MaintenanceFiles {
public:
    virtual ~MaintenanceFiles() = default;

    // A consistent copy of the database at `source`, taken through the engine (compacted,
    // as the engine rebuilds every page), written to `target`, which must not exist or be
    // empty.
    virtual void vacuumInto(const QString& source, const QString& target);
    // A new database at `target` (which must not exist or be empty) built from the
    // program's own schema, holding only the rows of the program's tables of the database
    // at `source`: nothing else of a file from elsewhere is taken over.
    virtual void copyProgramRows(const QString& source, const QString& target);
    // Rebuilds the (closed) database at `path` from every row that can still be read when
    // it is damaged; returns the rows that could not be saved.
    virtual long long repairInPlace(const QString& path);
    // A byte copy of a file nobody has open, to a new file.
    virtual void copyFile(const QString& from, const QString& to);
    // A second name for a file (a hard link), or a byte copy where links are impossible.
    virtual void linkOrCopy(const QString& from, const QString& to);
    // A new empty file with a name of its own in `folder`, starting with `prefix`.
    virtual QString makeTempFile(const QString& folder, const QString& prefix);
    // Writes a file's data through to the disk.
    virtual void syncFile(const QString& path);
    // Writes a folder's entries (new names, renames) through to the disk.
    virtual void syncFolder(const QString& folder);
    // Gives `from` the name `to` in one step, replacing a file of that name.
    virtual void replace(const QString& from, const QString& to);
    // Removes a file when it exists; true when none is left.
    virtual bool remove(const QString& path);
};

// The maintenance of the local database dbscan.mdb: compaction, backup, repair and
// restore. None of them ever leaves the program without its database: each builds the new
// file beside the old one, checks it, writes it through to the disk and only then puts it
// in the old one's place in one rename. A failure at any step leaves the local database as
// it was and removes what the step had begun. Nothing here asks the user anything; each
// operation fails with an AppError whose description says why.
#pragma once

#include "maintenance/MaintenanceWork.h"

#include <QList>
#include <QString>

#include <utility>

class MaintenanceFiles;

class LocalDatabaseMaintenance {
public:
    // The working copy kept beside the local database after a repair followed by
    // compaction.
    static inline const QString kWorkingCopyName = QStringLiteral("dbscanback.mdb");
    // The start of the name under which a restore keeps the database it replaced, beside
    // it, followed by the date and time ("yyyyMMdd-HHmmss") and ".mdb". Nothing of the
    // program removes such a file.
    static inline const QString kSafetyCopyPrefix = QStringLiteral("dbscan-before-restore-");
    // The damaged file a repair could not save every row of, kept as it was.
    static inline const QString kDamagedCopyName = QStringLiteral("dbscandamaged.mdb");

    LocalDatabaseMaintenance(const QString& localPath, MaintenanceFiles& files);

    const QString& localPath() const { return m_local; }
    QString folder() const;
    QString workingCopyPath() const;
    QString damagedCopyPath() const;

    // Fails when another part of the program has the local database open (a registered
    // DatabaseUse), naming them.
    void requireNoUsers() const;
    // Fails when `target` is the local database itself (any spelling, a link to it).
    void requireOtherFile(const QString& target, const QString& what) const;
    // Another database of the program (`name` says which, as the user knows it) that no
    // backup may replace.
    void protect(const QString& path, const QString& name);
    // Fails when `target` is the local database or one given to protect(), whatever the
    // spelling of its path (links, "..").
    void requireBackupTarget(const QString& target) const;

    // Compaction, repair and restore take the local database for themselves alone (see
    // ExclusiveDatabase) before they read it, and fail, changing nothing, while another
    // connection of any process holds it. Each first removes the work files that earlier
    // runs cut short left behind.
    //
    // Compacts the local database. With `keepWorkingCopy` a copy of the compacted
    // database stays beside it as dbscanback.mdb; otherwise no dbscanback.mdb remains.
    void compact(bool keepWorkingCopy, const StepReport& report);
    // Writes a compacted, checked copy of the local database to `target`, replacing a file
    // of that name only once the copy is complete. Other programs may go on reading the
    // database meanwhile.
    void backupTo(const QString& target, const StepReport& report);
    // Checks the local database and, when it is damaged, replaces it by a copy rebuilt from
    // every row that can still be read. Returns the rows that could not be saved; when there
    // are any, the damaged file is kept as dbscandamaged.mdb.
    long long repair(const StepReport& report);
    // Replaces the local database by a checked copy of the backup at `source`, keeping the
    // current file beside it under a name of its own (kSafetyCopyPrefix); returns that
    // file's path, empty when there was no database to keep.
    QString restoreFrom(const QString& source, const StepReport& report);

    // Fails unless the file at `path` is a sound database with the tables and fields of
    // the program's local database.
    static void requireProgramDatabase(const QString& path);

private:
    QString newSafetyCopyPath() const;

    MaintenanceFiles& m_files;
    QString m_local;
    QList<std::pair<QString, QString>> m_protected;
};

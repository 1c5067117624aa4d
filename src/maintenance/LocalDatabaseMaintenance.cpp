// Compaction, backup, repair and restore of the local database, each ending in one rename.
#include "maintenance/LocalDatabaseMaintenance.h"

#include "core/AppError.h"
#include "core/ErrorReport.h"
#include "maintenance/ExclusiveDatabase.h"
#include "maintenance/MaintenanceFiles.h"
#include "store/Database.h"
#include "store/DatabaseUse.h"
#include "store/MaintenanceStore.h"
#include "store/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The local database opened and reserved for the length of a backup: other programs may
// still read it, but none can write it until the step is done (in the rollback journal's
// mode), so the copy taken meanwhile is the whole database. Nothing is written through
// this connection.
class ReservedDatabase {
public:
    explicit ReservedDatabase(const QString& path) : m_db(Database::open(path)) {
        m_db.beginTransaction();
    }
    ~ReservedDatabase() {
        ignoringFailures([this] { m_db.rollbackTransaction(); });
    }
    ReservedDatabase(const ReservedDatabase&) = delete;
    ReservedDatabase& operator=(const ReservedDatabase&) = delete;
    Database& db() { return m_db; }

private:
    Database m_db;
};

using TableCounts = MaintenanceStore::TableCounts;

TableCounts countRows(Database& db) {
    return MaintenanceStore(db).tableRowCounts();
}

// The first line of the engine's integrity check: "ok" for a sound file.
QString integrityOf(Database& db) {
    return MaintenanceStore(db).integrityCheck();
}

[[noreturn]] void failCheck(const QString& copy, const QString& why) {
    throw AppError(ErrNo::kDatabaseDamaged,
                   QStringLiteral("The copy '%1' failed its check (%2); it was not used.")
                       .arg(native(copy), why));
}

// A copy is good when the engine finds it sound and it holds the same tables with the
// same numbers of rows as the database it was taken from.
void verifyCopy(const QString& copy, const TableCounts& expected) {
    Database db = Database::open(copy);
    const QString integrity = integrityOf(db);
    if (integrity != u"ok") {
        failCheck(copy, integrity);
    }
    const TableCounts found = countRows(db);
    for (const auto& [table, rows] : expected) {
        const auto it = std::find_if(found.begin(), found.end(),
                                     [&table](const auto& f) { return f.first == table; });
        if (it == found.end()) {
            failCheck(copy, QStringLiteral("the table '%1' is missing").arg(table));
        }
        if (it->second != rows) {
            failCheck(copy, QStringLiteral("the table '%1' holds %2 rows instead of %3")
                                .arg(table)
                                .arg(it->second)
                                .arg(rows));
        }
    }
    if (found.size() != expected.size()) {
        failCheck(copy, QStringLiteral("it holds %1 tables instead of %2")
                            .arg(found.size())
                            .arg(expected.size()));
    }
}

QString journalOf(const QString& path) {
    return path + QStringLiteral("-journal");
}

// The tables of the local database and the fields the program reads and writes by name.
struct ExpectedTable {
    QString name;
    QStringList fields;
};

const std::vector<ExpectedTable>& expectedTables() {
    static const std::vector<ExpectedTable> tables = {
        {QStringLiteral("tblScanReturn"),
         {QStringLiteral("ScanValue"), QStringLiteral("ReturnValue"), QStringLiteral("Descrip")}},
        {QStringLiteral("tblManual"), {QStringLiteral("ScanValue"), QStringLiteral("ReturnValue")}},
        {QStringLiteral("tblAppendStr"),
         {QStringLiteral("Name"), QStringLiteral("String"), QStringLiteral("Use")}},
        {QStringLiteral("tblImportErrors"),
         {QStringLiteral("ErrorDescription"), QStringLiteral("ScanCode"),
          QStringLiteral("ReturnCode")}},
        {QStringLiteral("tblPreview"), {QStringLiteral("PrevScan"), QStringLiteral("PrevReturn")}},
        {QStringLiteral("tblSettings"),
         {QStringLiteral("Accounting"), QStringLiteral("ComPort"), QStringLiteral("PortSetting"),
          QStringLiteral("RetAsScan"), QStringLiteral("CRLF"), QStringLiteral("ACK"),
          QStringLiteral("autostart"), QStringLiteral("Append"), QStringLiteral("SharedDataBase"),
          QStringLiteral("IsDBShared"), QStringLiteral("Source"), QStringLiteral("CustomScan"),
          QStringLiteral("CustomReturn")}},
    };
    return tables;
}

// Unit is written as the fifth field of tblScanReturn, so a fourth must stand before it.
constexpr int kScanReturnFieldsBeforeUnit = 4;

// Why the file at `path` is not a sound database of the program; empty when it is one.
// Throws when the engine cannot read it at all.
QString programDatabaseProblem(const QString& path) {
    Database db = Database::open(path);
    // Pages and rows only: the file's indexes are never copied, and checking them would
    // evaluate whatever expressions a file from elsewhere put in them.
    const QString integrity = MaintenanceStore(db).quickCheck();
    if (integrity != u"ok") {
        return QStringLiteral("it is damaged (%1).").arg(integrity);
    }
    for (const ExpectedTable& t : expectedTables()) {
        if (!TableExists(db, t.name)) {
            return QStringLiteral("it has no table '%1'.").arg(t.name);
        }
        for (const QString& f : t.fields) {
            if (!FieldExists(db, t.name, f)) {
                return QStringLiteral("the table '%1' has no field '%2'.").arg(t.name, f);
            }
        }
    }
    if (db.fields(QStringLiteral("tblScanReturn")).size() < kScanReturnFieldsBeforeUnit) {
        return QStringLiteral("the table 'tblScanReturn' has too few fields.");
    }
    return {};
}

} // namespace

LocalDatabaseMaintenance::LocalDatabaseMaintenance(const QString& localPath,
                                                   MaintenanceFiles& files)
    : m_files(files), m_local(QDir::cleanPath(QFileInfo(localPath).absoluteFilePath())) {}

QString LocalDatabaseMaintenance::folder() const {
    return QFileInfo(m_local).absolutePath();
}

QString LocalDatabaseMaintenance::workingCopyPath() const {
    return QDir(folder()).filePath(kWorkingCopyName);
}

QString LocalDatabaseMaintenance::damagedCopyPath() const {
    return QDir(folder()).filePath(kDamagedCopyName);
}

void LocalDatabaseMaintenance::requireNoUsers() const {
    const QStringList users = databaseUsers(m_local);
    if (users.isEmpty()) {
        return;
    }
    QString names = users.first();
    for (qsizetype i = 1; i < users.size(); ++i) {
        names +=
            (i + 1 == users.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + users[i];
    }
    throw AppError(ErrNo::kDatabaseLocked,
                   QStringLiteral("The database '%1' is in use by %2. Close %3 and try again.")
                       .arg(native(m_local), names,
                            users.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")));
}

void LocalDatabaseMaintenance::requireOtherFile(const QString& target, const QString& what) const {
    if (sameDatabaseFile(target, m_local)) {
        throw AppError(ErrNo::kInvalidOperation,
                       QStringLiteral("'%1' is the database in use itself; it cannot be %2. "
                                      "Choose another file.")
                           .arg(native(target), what));
    }
}

void LocalDatabaseMaintenance::compact(bool keepWorkingCopy, const StepReport& report) {
    constexpr int kSteps = 3;
    report(QStringLiteral("Compacting the database..."), 0, kSteps);
    MaintenanceFiles::removeStaleWorkFiles(folder());
    // Taking the database first: one in use elsewhere, missing or unreadable fails here,
    // before an earlier working copy is removed.
    ExclusiveDatabase source(m_local);
    const TableCounts counts = countRows(source.db());
    const QString working = workingCopyPath();
    const QString folderPath = folder();
    QString replacement;
    bool replaced = false;
    try {
        m_files.remove(journalOf(working));
        if (!m_files.remove(working)) {
            throw AppError(
                ErrNo::kPathFileAccessError,
                QStringLiteral("Could not delete the old working copy '%1'.").arg(native(working)));
        }
        m_files.vacuumInto(source.db(), working);
        report(QStringLiteral("Checking the compacted copy..."), 1, kSteps);
        verifyCopy(working, counts);
        m_files.syncFile(working);
        report(QStringLiteral("Saving the compacted database..."), 2, kSteps);
        if (keepWorkingCopy) {
            replacement = m_files.makeTempFile(folderPath, QStringLiteral(".dbscan.mdb."));
            QFile copy(working);
            if (!copy.open(QIODevice::ReadOnly)) {
                throw AppError(ErrNo::kPathFileAccessError,
                               QStringLiteral("Could not read '%1': %2")
                                   .arg(native(working), copy.errorString()));
            }
            m_files.copyFile(copy, replacement);
            m_files.syncFile(replacement);
        } else {
            replacement = working;
        }
        m_files.copyMode(m_local, replacement);
        ExclusiveDatabase::clearSideFiles(m_local);
        m_files.replace(replacement, m_local);
        replaced = true;
        m_files.syncFolder(folderPath);
    } catch (...) {
        if (!replaced) {
            ignoringFailures([&] {
                if (!replacement.isEmpty()) {
                    m_files.remove(replacement);
                }
                m_files.remove(working);
                m_files.remove(journalOf(working));
            });
        }
        throw;
    }
    report(QStringLiteral("Finished."), kSteps, kSteps);
}

void LocalDatabaseMaintenance::backupTo(const QString& chosen, const StepReport& report) {
    constexpr int kSteps = 3;
    requireBackupTarget(chosen);
    // A link as the target means the file it leads to.
    QString target = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    if (QFileInfo(target).isSymLink()) {
        const QString real = QFileInfo(target).canonicalFilePath();
        if (!real.isEmpty()) {
            target = real;
        }
    }
    const QString targetFolder = QFileInfo(target).absolutePath();
    if (!QFileInfo(targetFolder).isDir()) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("The folder '%1' does not exist.").arg(native(targetFolder)));
    }
    report(QStringLiteral("Copying the database..."), 0, kSteps);
    MaintenanceFiles::removeStaleWorkFiles(targetFolder);
    ReservedDatabase source(m_local);
    const TableCounts counts = countRows(source.db());
    // An older file in the target's place that has a log or journal beside it is taken
    // like the database itself, so that neither is played back into the copy; one that
    // another program has open is not replaced.
    std::optional<ExclusiveDatabase> older;
    bool olderSides = false;
    for (const QString& side : ExclusiveDatabase::sideFiles(target)) {
        olderSides = olderSides || QFileInfo::exists(side);
    }
    if (olderSides) {
        try {
            older.emplace(target);
        } catch (const AppError& e) {
            if (e.number == ErrNo::kDatabaseLocked) {
                throw;
            }
        }
    }
    // A short name of its own: the target's name may already be as long as names get.
    const QString part = m_files.makeTempFile(targetFolder, QStringLiteral(".backup.part."));
    bool replaced = false;
    try {
        m_files.vacuumInto(m_local, part);
        report(QStringLiteral("Checking the copy..."), 1, kSteps);
        verifyCopy(part, counts);
        m_files.syncFile(part);
        report(QStringLiteral("Saving the copy..."), 2, kSteps);
        // A file replaced keeps its permissions; a new one has the user's usual ones.
        if (QFileInfo::exists(target)) {
            m_files.copyMode(target, part);
        }
        ExclusiveDatabase::clearSideFiles(target);
        m_files.replace(part, target);
        replaced = true;
        m_files.syncFolder(targetFolder);
    } catch (...) {
        if (!replaced) {
            ignoringFailures([&] {
                m_files.remove(part);
                m_files.remove(journalOf(part));
            });
        }
        throw;
    }
    report(QStringLiteral("Finished."), kSteps, kSteps);
}

long long LocalDatabaseMaintenance::repair(const StepReport& report) {
    constexpr int kSteps = 4;
    report(QStringLiteral("Checking the database..."), 0, kSteps);
    MaintenanceFiles::removeStaleWorkFiles(folder());
    std::optional<ExclusiveDatabase> source;
    QStringList tables;
    try {
        source.emplace(m_local);
        tables = source->db().tableNames();
        if (integrityOf(source->db()) == u"ok") {
            report(QStringLiteral("Finished."), kSteps, kSteps);
            return 0;
        }
    } catch (const AppError& e) {
        if (e.number == ErrNo::kDatabaseLocked || e.number == ErrNo::kDatabaseNotFound) {
            throw;
        }
        throw AppError(e.number, QStringLiteral("The database '%1' cannot be repaired: %2")
                                     .arg(native(m_local), e.description));
    }
    const QString folderPath = folder();
    const QString work = m_files.makeTempFile(folderPath, QStringLiteral(".dbscan.mdb.repair."));
    const auto removeWork = [&] {
        m_files.remove(work);
        m_files.remove(work + QStringLiteral(".repair"));
        m_files.remove(work + QStringLiteral(".damaged"));
        m_files.remove(journalOf(work));
    };
    bool replaced = false;
    long long lost = 0;
    try {
        // A damaged file cannot be copied through the engine; its bytes are copied while
        // it is held, so that nothing changes them meanwhile.
        m_files.copyFile(source->file(), work);
        report(QStringLiteral("Repairing the database..."), 1, kSteps);
        lost = m_files.repairInPlace(work);
        report(QStringLiteral("Checking the repaired copy..."), 2, kSteps);
        {
            Database repaired = Database::open(work);
            const QString integrity = integrityOf(repaired);
            if (integrity != u"ok") {
                failCheck(work, integrity);
            }
            const QStringList found = repaired.tableNames();
            for (const QString& t : tables) {
                if (!found.contains(t)) {
                    failCheck(work, QStringLiteral("the table '%1' is missing").arg(t));
                }
            }
        }
        m_files.syncFile(work);
        report(QStringLiteral("Saving the repaired database..."), 3, kSteps);
        if (lost > 0) {
            // The rows that could not be read are still in the damaged file; it is kept
            // as it was.
            const QString damaged = damagedCopyPath();
            m_files.remove(journalOf(damaged));
            m_files.remove(damaged);
            m_files.linkOrCopy(source->file(), damaged);
        }
        m_files.copyMode(m_local, work);
        ExclusiveDatabase::clearSideFiles(m_local);
        m_files.replace(work, m_local);
        replaced = true;
        m_files.syncFolder(folderPath);
    } catch (...) {
        if (!replaced) {
            ignoringFailures(removeWork);
        }
        throw;
    }
    report(QStringLiteral("Finished."), kSteps, kSteps);
    return lost;
}

void LocalDatabaseMaintenance::requireProgramDatabase(const QString& path) {
    QString why;
    try {
        why = programDatabaseProblem(path);
    } catch (const AppError& e) {
        why = e.description;
    }
    if (!why.isEmpty()) {
        throw AppError(ErrNo::kNotADatabase,
                       QStringLiteral("The file '%1' is not a backup of this program's "
                                      "database: %2")
                           .arg(native(path), why));
    }
}

QString LocalDatabaseMaintenance::restoreFrom(const QString& source, const StepReport& report) {
    constexpr int kSteps = 4;
    requireOtherFile(source, QStringLiteral("restored from itself"));
    report(QStringLiteral("Checking the backup..."), 0, kSteps);
    MaintenanceFiles::removeStaleWorkFiles(folder());
    requireProgramDatabase(source);
    // The current database is held while it is replaced, unless it cannot even be opened
    // (a damaged file is what a restore is for); one in use elsewhere is not replaced.
    std::optional<ExclusiveDatabase> current;
    try {
        current.emplace(m_local);
    } catch (const AppError& e) {
        if (e.number == ErrNo::kDatabaseLocked) {
            throw;
        }
    }
    const QString folderPath = folder();
    const QString candidate =
        m_files.makeTempFile(folderPath, QStringLiteral(".dbscan.mdb.restore."));
    QString keptAs;
    bool replaced = false;
    try {
        report(QStringLiteral("Copying the backup..."), 1, kSteps);
        try {
            // Only the rows of the program's tables: what else the file holds (a trigger, a
            // view, an index of its own) could act inside the program.
            m_files.copyProgramRows(source, candidate);
        } catch (const AppError& e) {
            // The engine names the file it copied from; the disk that is full is this one.
            static const QRegularExpression full(QStringLiteral("The disk holding '.*' is full"));
            if (full.match(e.description).hasMatch()) {
                throw AppError(e.number,
                               QStringLiteral("The disk holding '%1' is full: the backup '%2' "
                                              "could not be copied there. Nothing was changed.")
                                   .arg(native(folderPath), native(source)));
            }
            throw;
        }
        report(QStringLiteral("Checking the copy..."), 2, kSteps);
        requireProgramDatabase(candidate);
        {
            // What the program does to a database at start-up, done before it is in use.
            Database db = Database::open(candidate);
            upgradeLocalDatabase(db);
        }
        m_files.syncFile(candidate);
        report(QStringLiteral("Replacing the database..."), 3, kSteps);
        if (QFileInfo::exists(m_local)) {
            QFile unheld;
            QFile* file = current ? &current->file() : &unheld;
            if (!current) {
                unheld.setFileName(m_local);
                if (!unheld.open(QIODevice::ReadOnly)) {
                    throw AppError(ErrNo::kPathFileAccessError,
                                   QStringLiteral("Could not read '%1': %2")
                                       .arg(native(m_local), unheld.errorString()));
                }
            }
            const QString kept = newSafetyCopyPath();
            m_files.linkOrCopy(*file, kept);
            keptAs = kept;
            // A journal or log the current file could not play back belongs to it,
            // wherever it goes.
            const QStringList from = ExclusiveDatabase::sideFiles(m_local);
            const QStringList to = ExclusiveDatabase::sideFiles(keptAs);
            for (qsizetype i = 0; i < from.size(); ++i) {
                if (QFileInfo::exists(from[i]) && !from[i].endsWith(QStringLiteral("-shm"))) {
                    m_files.replace(from[i], to[i]);
                }
            }
            ExclusiveDatabase::clearSideFiles(m_local);
            m_files.copyMode(m_local, candidate);
        }
        m_files.replace(candidate, m_local);
        replaced = true;
        m_files.syncFolder(folderPath);
    } catch (...) {
        if (!replaced) {
            ignoringFailures([&] {
                m_files.remove(candidate);
                m_files.remove(journalOf(candidate));
                if (!keptAs.isEmpty()) {
                    for (const QString& side : ExclusiveDatabase::sideFiles(keptAs)) {
                        const QString back = m_local + side.mid(keptAs.size());
                        if (QFileInfo::exists(side) && !QFileInfo::exists(back)) {
                            m_files.replace(side, back);
                        }
                    }
                    m_files.remove(keptAs);
                }
            });
        }
        throw;
    }
    report(QStringLiteral("Finished."), kSteps, kSteps);
    return keptAs;
}

QString LocalDatabaseMaintenance::newSafetyCopyPath() const {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = kSafetyCopyPrefix + stamp;
    for (int n = 1;; ++n) {
        const QString name = QDir(folder()).filePath(
            base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".mdb"));
        const QFileInfo info(name);
        if (!info.exists() && !info.isSymLink()) {
            return name;
        }
    }
}

void LocalDatabaseMaintenance::protect(const QString& path, const QString& name) {
    if (!path.isEmpty()) {
        m_protected.append({path, name});
    }
}

void LocalDatabaseMaintenance::requireBackupTarget(const QString& target) const {
    requireOtherFile(target, QStringLiteral("its own backup"));
    for (const auto& [path, name] : m_protected) {
        if (sameDatabaseFile(target, path)) {
            throw AppError(ErrNo::kInvalidOperation,
                           QStringLiteral("'%1' is %2, which this program uses; a backup "
                                          "cannot replace it. Choose another file.")
                               .arg(native(target), name));
        }
    }
}

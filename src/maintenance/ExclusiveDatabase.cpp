// A database file held for one maintenance step by the engine's exclusive lock.
#include "maintenance/ExclusiveDatabase.h"

#include "core/AppError.h"
#include "core/ErrorReport.h"
#include "store/MaintenanceStore.h"

#include <QDir>
#include <QFileInfo>

namespace {

// How long taking the database waits for another connection to finish what it is doing
// (a commit, a checkpoint) before it counts as in use.
constexpr int kTakeWaitMs = 1000;

} // namespace

AppError ExclusiveDatabase::inUse(const QString& path) {
    return AppError(ErrNo::kDatabaseLocked,
                    QStringLiteral("The database '%1' is in use by another program (an import "
                                   "that is still running, for instance). Nothing was changed. "
                                   "Try again when it has finished.")
                        .arg(QDir::toNativeSeparators(path)));
}

ExclusiveDatabase::ExclusiveDatabase(const QString& path) : m_path(path) {
    try {
        m_db.emplace(Database::open(path, kTakeWaitMs));
        m_path = m_db->path();
        // Back to the rollback journal: the engine refuses to leave write-ahead mode while
        // any other connection has the log open, in any process.
        MaintenanceStore engine(*m_db);
        const QString mode = engine.journalMode();
        if (mode != u"delete") {
            if (mode == u"wal") {
                engine.checkpointLog();
            }
            if (engine.leaveWriteAheadLog() == u"wal") {
                throw inUse(m_path);
            }
        }
        // An exclusive lock, kept after the transaction ends: no other connection reads or
        // writes the file until this one closes. It fails while another holds a lock.
        engine.holdExclusively();
    } catch (const AppError& e) {
        m_db.reset();
        if (e.number == ErrNo::kDatabaseLocked) {
            throw inUse(m_path);
        }
        throw;
    }
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        const QString why = m_file.errorString();
        m_db.reset();
        throw AppError(
            ErrNo::kPathFileAccessError,
            QStringLiteral("Could not read '%1': %2").arg(QDir::toNativeSeparators(m_path), why));
    }
}

ExclusiveDatabase::~ExclusiveDatabase() {
    // The file's own descriptor first: closing it ends this process's locks on the file,
    // and the connection, which closes right after, changes nothing meanwhile.
    m_file.close();
    ignoringFailures([this] {
        if (m_db) {
            m_db->close();
        }
    });
}

QStringList ExclusiveDatabase::sideFiles(const QString& path) {
    return {path + QStringLiteral("-journal"), path + QStringLiteral("-wal"),
            path + QStringLiteral("-shm")};
}

void ExclusiveDatabase::clearSideFiles(const QString& path) {
    for (const QString& side : sideFiles(path)) {
        const QFileInfo info(side);
        if (!info.exists() && !info.isSymLink()) {
            continue;
        }
        QFile::remove(side);
        if (QFileInfo::exists(side)) {
            throw AppError(ErrNo::kPathFileAccessError,
                           QStringLiteral("The file '%1' beside the database could not be "
                                          "removed, so nothing can take the database's place. "
                                          "Nothing was changed.")
                               .arg(QDir::toNativeSeparators(side)));
        }
    }
}

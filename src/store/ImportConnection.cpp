// The import's connection: its page cache and journal mode.
#include "store/ImportConnection.h"

#include "core/AppError.h"
#include "store/EngineSql.h"
#include "store/ProgramSchemaCopy.h"

#include <QDir>
#include <QStorageInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// A bounded cache: large enough that most imports write each page once, small enough that
// memory does not grow with the file. A server keeps its own.
const EngineSql kCacheSize{QStringLiteral("PRAGMA cache_size=-65536"), {}};
const EngineSql kWriteAheadLog{QStringLiteral("PRAGMA journal_mode=WAL"), {}};
const EngineSql kRollbackJournal{QStringLiteral("PRAGMA journal_mode=DELETE"), {}};

} // namespace

bool isOnLocalDisk(const QString& path) {
    if (path.startsWith(u"//") || path.startsWith(u"\\\\")) {
        return false; // a network path
    }
#ifdef Q_OS_WIN
    const QStorageInfo info(path);
    const QString root = QDir::toNativeSeparators(info.rootPath());
    if (root.isEmpty() ||
        GetDriveTypeW(reinterpret_cast<const wchar_t*>(root.utf16())) == DRIVE_REMOTE) {
        return false;
    }
    return true;
#else
    const QStorageInfo info(path);
    if (!info.isValid()) {
        return false;
    }
    const QString type = QString::fromLatin1(info.fileSystemType()).toLower();
    // File systems reached over a network, or through a user-space driver that may be one.
    static const char* const kNetwork[] = {"nfs",    "cifs",      "smb",  "ncp",   "afs",
                                           "9p",     "ceph",      "fuse", "gfs",   "ocfs",
                                           "lustre", "glusterfs", "coda", "davfs", "sshfs"};
    for (const char* n : kNetwork) {
        if (type.startsWith(QLatin1String(n))) {
            return false;
        }
    }
    return !type.isEmpty();
#endif
}

ImportConnection::ImportConnection(const QString& path, bool sharedDatabase, int busyTimeoutMs)
    : m_use(path, QStringLiteral("an import")), m_db(Database::open(path, busyTimeoutMs)) {
    if (sharedDatabase) {
        requireOnlyProgramObjects(m_db); // before anything is written
    }
    if (m_db.isServer()) {
        return; // the server keeps its own cache and log
    }
    m_db.execute(kCacheSize);
    if (!sharedDatabase && isOnLocalDisk(m_db.path())) {
        try {
            Statement mode = m_db.prepare(kWriteAheadLog);
            m_wal =
                mode.step() && mode.column(0).toString().compare(u"wal", Qt::CaseInsensitive) == 0;
        } catch (const AppError&) {
            // A read-only file or folder, or a reader in the way: the import goes on with the
            // rollback journal, and a write that cannot be made fails on its own.
            m_wal = false;
        }
    }
}

ImportConnection::~ImportConnection() {
    if (!m_wal) {
        return;
    }
    // Back to the rollback journal the rest of the program expects. While another
    // connection still reads the file in write-ahead mode this fails at once; the next
    // connection opened after that one closes switches it back.
    try {
        Statement mode = m_db.prepare(kRollbackJournal);
        mode.step();
    } catch (...) {
    }
}

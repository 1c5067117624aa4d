// The file operations of database maintenance on the real file system.
#include "maintenance/MaintenanceFiles.h"

#include "core/AppError.h"
#include "store/Database.h"
#include "store/MaintenanceStore.h"
#include "store/ProgramSchemaCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#endif

namespace {

QString systemText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// The names maintenance gives its work files: the backup being written beside its target,
// and the compacted, repaired or restored database being made beside dbscan.mdb (also
// under the names of earlier versions).
const QStringList& workFilePrefixes() {
    static const QStringList prefixes = {QStringLiteral(".backup.part."),
                                         QStringLiteral(".dbscan.mdb."),
                                         QStringLiteral(".dbscanback.mdb.")};
    return prefixes;
}

// What the engine and the repair add to a work file's name for files of their own.
const QStringList& workFileSuffixes() {
    static const QStringList suffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                         QStringLiteral("-shm"), QStringLiteral(".repair"),
                                         QStringLiteral(".damaged")};
    return suffixes;
}

// The work file a name belongs to: the name itself, or the work file whose journal or
// repair file it is.
QString owningWorkFile(QString name) {
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const QString& suffix : workFileSuffixes()) {
            if (name.endsWith(suffix)) {
                name.chop(suffix.size());
                stripped = true;
            }
        }
    }
    return name;
}

#ifdef Q_OS_UNIX
// Work files are held by a lock on their first byte, taken through the descriptor that
// made them. The database engine never locks that byte, and a lock of this kind belongs
// to the descriptor, not to the process: the engine opening and closing the same file
// leaves it alone, and another descriptor in this very process sees it as another holder.
bool holdFile(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool isHeld(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    // No lock of this process's engine connections can be on a work file that nobody
    // holds, so closing this descriptor drops nothing.
    ::close(fd);
    return held;
}
#endif

void writeAll(QFile& from, QFile& to) {
    if (!from.seek(0)) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Could not read '%1': %2")
                           .arg(native(from.fileName()), from.errorString()));
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = from.read(buffer.data(), buffer.size());
        if (got < 0) {
            throw AppError(ErrNo::kPathFileAccessError,
                           QStringLiteral("Could not read '%1': %2")
                               .arg(native(from.fileName()), from.errorString()));
        }
        if (got == 0) {
            break;
        }
        if (to.write(buffer.constData(), got) != got) {
            throw AppError(ErrNo::kDeviceIoError,
                           QStringLiteral("Could not write '%1': %2")
                               .arg(native(to.fileName()), to.errorString()));
        }
    }
    if (!to.flush()) {
        throw AppError(ErrNo::kDeviceIoError, QStringLiteral("Could not write '%1': %2")
                                                  .arg(native(to.fileName()), to.errorString()));
    }
}

void vacuumThrough(Database& source, const QString& target) {
    try {
        MaintenanceStore(source).vacuumInto(target);
    } catch (const AppError& e) {
        throw AppError(e.number, QStringLiteral("Could not copy the database '%1' to '%2'. %3")
                                     .arg(native(source.path()), native(target), e.description));
    }
}

} // namespace

MaintenanceFiles::~MaintenanceFiles() {
#ifdef Q_OS_UNIX
    for (const int fd : std::as_const(m_held)) {
        ::close(fd);
    }
#endif
}

void MaintenanceFiles::release(const QString& path) {
    const auto it = m_held.constFind(path);
    if (it == m_held.cend()) {
        return;
    }
#ifdef Q_OS_UNIX
    ::close(it.value());
#endif
    m_held.erase(it);
}

void MaintenanceFiles::vacuumInto(const QString& source, const QString& target) {
    std::optional<Database> db;
    try {
        db.emplace(Database::open(source));
    } catch (const AppError& e) {
        throw AppError(e.number, QStringLiteral("Could not copy the database '%1' to '%2'. %3")
                                     .arg(native(source), native(target), e.description));
    }
    vacuumThrough(*db, target);
}

void MaintenanceFiles::vacuumInto(Database& source, const QString& target) {
    vacuumThrough(source, target);
}

void MaintenanceFiles::copyProgramRows(const QString& source, const QString& target) {
    try {
        ::copyProgramRows(source, target);
    } catch (const AppError& e) {
        throw AppError(e.number, QStringLiteral("Could not copy the database '%1' to '%2'. %3")
                                     .arg(native(source), native(target), e.description));
    }
}

long long MaintenanceFiles::repairInPlace(const QString& path) {
    return Database::repairDatabase(path);
}

void MaintenanceFiles::copyFile(QFile& from, const QString& to) {
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Could not copy '%1' to '%2': %3")
                           .arg(native(from.fileName()), native(to), target.errorString()));
    }
    writeAll(from, target);
}

void MaintenanceFiles::linkOrCopy(QFile& from, const QString& to) {
#ifdef Q_OS_UNIX
    const QByteArray source = QFile::encodeName(from.fileName());
    const QByteArray target = QFile::encodeName(to);
    if (::link(source.constData(), target.constData()) == 0) {
        return;
    }
    const int err = errno;
    // File systems without hard links (FAT, some network shares) get a copy instead.
    if (err != EPERM && err != EXDEV && err != EMLINK && err != ENOTSUP && err != ENOSYS) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Could not keep '%1' as '%2': %3")
                           .arg(native(from.fileName()), native(to), systemText(err)));
    }
    struct stat st {};
    const mode_t mode = ::fstat(from.handle(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        const int openErr = errno;
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Could not keep '%1' as '%2': %3")
                           .arg(native(from.fileName()), native(to), systemText(openErr)));
    }
    QFile copy;
    copy.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    writeAll(from, copy);
#else
    QFile copy(to);
    if (!copy.open(QIODevice::NewOnly)) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Could not keep '%1' as '%2': %3")
                           .arg(native(from.fileName()), native(to), copy.errorString()));
    }
    writeAll(from, copy);
#endif
}

QString MaintenanceFiles::makeTempFile(const QString& folder, const QString& prefix) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int err = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        for (int i = 0; i < 6; ++i) {
            suffix += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(
                static_cast<int>(sizeof(kLetters) - 1))]);
        }
        const QString name = QDir(folder).filePath(prefix + suffix);
#ifdef Q_OS_UNIX
        // Made as any new file of this user is made: the user's umask gives its mode.
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            err = errno;
            if (err == EEXIST) {
                continue;
            }
            break;
        }
        if (!holdFile(fd)) {
            err = errno;
            ::close(fd);
            ::unlink(QFile::encodeName(name).constData());
            break;
        }
        m_held.insert(name, fd);
        return name;
#else
        QFile file(name);
        if (file.open(QIODevice::NewOnly)) {
            return name;
        }
        err = EEXIST;
#endif
    }
    throw AppError(ErrNo::kPathFileAccessError,
                   QStringLiteral("Could not create a file in the folder '%1': %2")
                       .arg(native(folder), systemText(err)));
}

void MaintenanceFiles::copyMode(const QString& from, const QString& to) {
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(from).constData(), &st) != 0) {
        const int err = errno;
        throw AppError(
            ErrNo::kPathFileAccessError,
            QStringLiteral("Could not read '%1': %2").arg(native(from), systemText(err)));
    }
    if (::chmod(QFile::encodeName(to).constData(), st.st_mode & 07777) != 0) {
        const int err = errno;
        // File systems without Unix permissions (FAT, some network shares) have none to keep.
        if (err == EPERM || err == ENOTSUP || err == EROFS) {
            return;
        }
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Could not set the permissions of '%1': %2")
                           .arg(native(to), systemText(err)));
    }
#else
    QFile::setPermissions(to, QFile::permissions(from));
#endif
}

void MaintenanceFiles::syncFile(const QString& path) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const int err = fd < 0 ? errno : (::fsync(fd) == 0 ? 0 : errno);
    if (fd >= 0) {
        ::close(fd);
    }
    if (err != 0) {
        throw AppError(ErrNo::kDeviceIoError, QStringLiteral("Could not write '%1' to the disk: %2")
                                                  .arg(native(path), systemText(err)));
    }
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.flush()
#ifdef Q_OS_WIN
        || ::_commit(file.handle()) != 0
#endif
    ) {
        throw AppError(ErrNo::kDeviceIoError, QStringLiteral("Could not write '%1' to the disk: %2")
                                                  .arg(native(path), file.errorString()));
    }
#endif
}

void MaintenanceFiles::syncFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = fd < 0 ? errno : (::fsync(fd) == 0 ? 0 : errno);
    if (fd >= 0) {
        ::close(fd);
    }
    // Some file systems cannot sync a folder and say so; their renames are as durable as
    // they get.
    if (err == EINVAL || err == ENOTSUP) {
        err = 0;
    }
    if (err != 0) {
        throw AppError(ErrNo::kDeviceIoError, QStringLiteral("Could not write the folder '%1' to "
                                                             "the disk: %2")
                                                  .arg(native(folder), systemText(err)));
    }
#else
    Q_UNUSED(folder);
#endif
}

void MaintenanceFiles::replace(const QString& from, const QString& to) {
    // Its descriptor goes before the work file takes a database's name: closing it later
    // would end the locks this process's connections hold on that database.
    release(from);
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Could not put '%1' in the place of '%2': %3")
                           .arg(native(from), native(to), QString::fromStdString(ec.message())));
    }
}

bool MaintenanceFiles::remove(const QString& path) {
    release(path);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    return QFile::remove(path);
}

bool MaintenanceFiles::isWorkFileName(const QString& name) {
    return std::any_of(workFilePrefixes().begin(), workFilePrefixes().end(),
                       [&name](const QString& p) { return name.startsWith(p); });
}

QStringList MaintenanceFiles::removeStaleWorkFiles(const QString& folder) {
    QStringList removed;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isWorkFileName(name)) {
            continue;
        }
#ifdef Q_OS_UNIX
        const QString owner = dir.filePath(owningWorkFile(name));
        if (isHeld(owner)) {
            continue;
        }
#endif
        if (QFile::remove(dir.filePath(name))) {
            removed << name;
        }
    }
    return removed;
}

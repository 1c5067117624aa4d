// The file operations of database maintenance on the real file system.
#include "maintenance/MaintenanceFiles.h"

#include "core/AppError.h"
#include "store/Database.h"
#include "store/ProgramSchemaCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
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

} // namespace

void MaintenanceFiles::vacuumInto(const QString& source, const QString& target) {
    try {
        Database db = Database::open(source);
        Statement st = db.prepare(QStringLiteral("VACUUM INTO ?1"));
        st.bind(1, native(target));
        st.step();
    } catch (const AppError& e) {
        throw AppError(e.number, QStringLiteral("Could not copy the database '%1' to '%2'. %3")
                                     .arg(native(source), native(target), e.description));
    }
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

void MaintenanceFiles::copyFile(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.copy(to)) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Could not copy '%1' to '%2': %3")
                           .arg(native(from), native(to), source.errorString()));
    }
}

void MaintenanceFiles::linkOrCopy(const QString& from, const QString& to) {
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        return;
    }
    const int err = errno;
    // File systems without hard links (FAT, some network shares) get a copy instead.
    if (err != EPERM && err != EXDEV && err != EMLINK && err != ENOTSUP && err != ENOSYS) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Could not keep '%1' as '%2': %3")
                           .arg(native(from), native(to), systemText(err)));
    }
#endif
    copyFile(from, to);
}

QString MaintenanceFiles::makeTempFile(const QString& folder, const QString& prefix) {
    QTemporaryFile file(QDir(folder).filePath(prefix + QStringLiteral("XXXXXX")));
    file.setAutoRemove(false);
    if (!file.open()) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Could not create a file in the folder '%1': %2")
                           .arg(native(folder), file.errorString()));
    }
    const QString name = file.fileName();
    file.close();
    return name;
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
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Could not put '%1' in the place of '%2': %3")
                           .arg(native(from), native(to), QString::fromStdString(ec.message())));
    }
}

bool MaintenanceFiles::remove(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    return QFile::remove(path);
}

// Program and data folders, seeding of the user's database, file tests.
#include "store/ProgramFolder.h"

#include "core/AppError.h"
#include "store/FileCase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QString kDeliveredMarker = QStringLiteral("accsys.mdb");
const QString kUserDatabase = QStringLiteral("dbscan.mdb");

QString g_overrideProgram;
QString g_overrideData;

} // namespace

ProgramFolders foldersForExecutableIn(const QString& exeDir) {
    ProgramFolders f;
    if (exeDir.isEmpty() || FileExists(exeDir + QLatin1Char('/') + kDeliveredMarker)) {
        f.program = exeDir.isEmpty() ? QDir::currentPath() : exeDir;
        f.data = f.program;
        return f;
    }
    f.portable = false;
    f.program = QDir::cleanPath(exeDir + QStringLiteral("/../share/orvane"));
    f.data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (f.data.isEmpty()) {
        f.data = f.program; // no per-user folder known: fall back to the program folder
    }
    return f;
}

namespace {

ProgramFolders currentFolders() {
    if (!g_overrideProgram.isEmpty()) {
        ProgramFolders f;
        f.program = g_overrideProgram;
        f.data = g_overrideData.isEmpty() ? g_overrideProgram : g_overrideData;
        f.portable = f.program == f.data;
        return f;
    }
    // Decided once, so that the folders cannot change under a running program; not before
    // the application object exists, which gives the executable's place and the name of
    // the per-user folder.
    if (!QCoreApplication::instance()) {
        return foldersForExecutableIn(QDir::currentPath());
    }
    static const ProgramFolders detected =
        foldersForExecutableIn(QCoreApplication::applicationDirPath());
    return detected;
}

} // namespace

QString programFolder() {
    return currentFolders().program;
}

QString dataFolder() {
    return currentFolders().data;
}

bool isPortableLayout() {
    return currentFolders().portable;
}

bool seedUserDatabase() {
    const ProgramFolders f = currentFolders();
    if (f.portable || f.program == f.data) {
        return false;
    }
    const QString target = f.data + QLatin1Char('/') + kUserDatabase;
    if (FileExists(target)) {
        return false;
    }
    const QString source = f.program + QLatin1Char('/') + kUserDatabase;
    if (!FileExists(source)) {
        throw AppError(ErrNo::kFileNotFound, QStringLiteral("File not found: ") + source);
    }
    if (!QDir().mkpath(f.data)) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Path/File access error: ") + f.data);
    }
    // Copy under a temporary name first, so that a failed copy never leaves a damaged
    // database where the program will look for it.
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(resolveFileCase(source), part)) {
        QFile::remove(part);
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Path/File access error: ") + target);
    }
    // The installed copy is read-only; the user's copy must be writable.
    QFile::setPermissions(part, QFile::permissions(part) | QFileDevice::ReadOwner |
                                    QFileDevice::WriteOwner);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("Path/File access error: ") + target);
    }
    return true;
}

void checkDeliveredFiles() {
    const ProgramFolders f = currentFolders();
    if (f.portable) {
        return;
    }
    QStringList missing;
    for (const QString& name : {kDeliveredMarker, QStringLiteral("CmdKeys.mdb")}) {
        const QString path = f.program + QLatin1Char('/') + name;
        if (!FileExists(path)) {
            missing << QDir::toNativeSeparators(path);
        }
    }
    if (!missing.isEmpty()) {
        throw AppError(ErrNo::kFileNotFound,
                       QStringLiteral("File not found: ") + missing.join(QStringLiteral(", ")) +
                           QStringLiteral(". The installation is incomplete; install the "
                                          "program again."));
    }
}

void setProgramFolders(const QString& program, const QString& data) {
    g_overrideProgram = program;
    g_overrideData = data;
}

std::pair<QString, QString> programFolderOverride() {
    return {g_overrideProgram, g_overrideData};
}

bool FileExists(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(u'\0'))) {
        return false;
    }
    const QFileInfo info(resolveFileCase(path));
    return info.exists() && info.isFile();
}

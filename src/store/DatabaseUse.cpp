// The registry of database users, shared by the whole program (user-interface thread).
#include "store/DatabaseUse.h"

#include "store/FileCase.h"
#include "store/PgSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <map>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

struct Entry {
    QString path;
    QString who;
};

QMutex& registryMutex() {
    static QMutex m;
    return m;
}

std::map<int, Entry>& registry() {
    static std::map<int, Entry> r;
    return r;
}

int& lastId() {
    static int id = 0;
    return id;
}

// A server's database in one spelling: either scheme, no login, the host in lower case, the
// default port written out. Never a file.
QString serverAddress(const QString& uri) {
    QUrl url(uri.trimmed());
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserInfo(QString()); // another login to the same database
    url.setHost(url.host().toLower());
    if (url.port() < 0 && !url.host().isEmpty()) {
        url.setPort(5432);
    }
    return url.toString(QUrl::FullyEncoded);
}

// The path with ".mdb" when it has no extension, absolute and without "." and "..", and
// spelled as the file on disk is when only letter case differs (as the engine opens it).
QString withExtension(const QString& path) {
    if (store_detail::isServerUri(path)) {
        return serverAddress(path);
    }
    const QString full = QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".mdb") : path;
    return resolveFileCase(QDir::cleanPath(QFileInfo(full).absoluteFilePath()));
}

QString cleanPath(const QString& path) {
    const QString full = withExtension(path);
    const QString canonical = QFileInfo(full).canonicalFilePath();
    return canonical.isEmpty() ? full : canonical;
}

} // namespace

bool sameDatabaseFile(const QString& a, const QString& b) {
    const bool serverA = store_detail::isServerUri(a);
    if (serverA || store_detail::isServerUri(b)) {
        return serverA == store_detail::isServerUri(b) && serverAddress(a) == serverAddress(b);
    }
    const QString pa = withExtension(a);
    const QString pb = withExtension(b);
#ifdef Q_OS_UNIX
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(pa).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(pb).constData(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
#endif
    return cleanPath(pa).compare(cleanPath(pb), Qt::CaseSensitive) == 0;
}

DatabaseUse::DatabaseUse(const QString& path, const QString& who) {
    const QMutexLocker lock(&registryMutex());
    m_id = ++lastId();
    registry().emplace(m_id, Entry{withExtension(path), who});
}

DatabaseUse::~DatabaseUse() {
    release();
}

DatabaseUse::DatabaseUse(DatabaseUse&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}

DatabaseUse& DatabaseUse::operator=(DatabaseUse&& other) noexcept {
    if (this != &other) {
        release();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void DatabaseUse::release() noexcept {
    if (m_id == 0) {
        return;
    }
    const QMutexLocker lock(&registryMutex());
    registry().erase(m_id);
    m_id = 0;
}

QStringList databaseUsers(const QString& path) {
    std::map<int, Entry> copy;
    {
        const QMutexLocker lock(&registryMutex());
        copy = registry();
    }
    QStringList users;
    for (const auto& [id, entry] : copy) {
        if (sameDatabaseFile(entry.path, path)) {
            users.append(entry.who);
        }
    }
    return users;
}

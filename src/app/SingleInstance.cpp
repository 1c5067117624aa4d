// Single instance through a lock file and a local socket.
#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
const QByteArray kShowRequest = QByteArrayLiteral("SHOW\n");
const QByteArray kShowAnswer = QByteArrayLiteral("OK\n");

QString userId() {
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    const QString user = qEnvironmentVariable("USERNAME");
    return user.isEmpty() ? QStringLiteral("user") : user;
#endif
}
// The user's private runtime folder (mode 0700) keeps other users from taking the lock or
// the socket's name; the temporary folder where there is none.
QString privateFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

} // namespace

QString SingleInstance::keyFor(const QString& programFolder) {
    QString folder = QFileInfo(programFolder).canonicalFilePath();
    if (folder.isEmpty()) {
        folder = QDir::cleanPath(QDir(programFolder).absolutePath());
    }
    const QByteArray hash =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("orvane-%1-%2").arg(userId(), QString::fromLatin1(hash));
}

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent), m_key(key),
      m_lockPath(QDir(privateFolder()).filePath(key + QStringLiteral(".lock"))) {
#ifdef Q_OS_UNIX
    // A full path: the socket lives beside the lock instead of in the shared /tmp.
    m_serverName = QDir(privateFolder()).filePath(key);
#else
    m_serverName = key;
#endif
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() {
    m_server.close();
    if (m_lock) {
        m_lock->unlock();
    }
}

bool SingleInstance::claim() {
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // No age limit: the lock is held all day. A lock whose process is gone is stale and
    // taken over.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            m_lock.reset();
            return false;
        }
        // No lock can be made here at all (no write access, something else in its
        // place): the program runs all the same; only a second start is not refused.
        qWarning("Single instance: cannot make the lock %s", qUtf8Printable(m_lockPath));
        m_lock.reset();
    } else {
        // The lock is ours, so a socket of that name can only be a leftover of a crash.
        QLocalServer::removeServer(m_serverName);
    }
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_serverName)) {
        // The program still runs as the one instance; only a second start cannot reach it.
        qWarning("Single instance: cannot listen on %s: %s", qUtf8Printable(m_serverName),
                 qUtf8Printable(m_server.errorString()));
    }
    return true;
}

bool SingleInstance::askRunningInstanceToShow(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(kShowRequest);
            socket.flush();
            while (!socket.canReadLine() && !deadline.hasExpired() &&
                   socket.state() == QLocalSocket::ConnectedState) {
                socket.waitForReadyRead(
                    static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
            }
            const bool confirmed = socket.canReadLine() && socket.readLine() == kShowAnswer;
            socket.disconnectFromServer();
            return confirmed;
        }
        // The first instance may be starting and not listen yet.
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line at most; anything else from the socket is ignored.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) {
                    socket->disconnectFromServer();
                }
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == kShowRequest) {
                socket->write(kShowAnswer);
                socket->flush();
                Q_EMIT showRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

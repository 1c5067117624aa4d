// The folder is made under the system's temporary folder with a name that says whose it is,
// so that one left behind by a killed test run can be told apart.
#include "ChildServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

// Gives child servers a shared life cycle around one folder path. start makes the folder, or keeps
// one already adopted, and hands over to the subclass's launch; stop calls shutdown and then
// deletes the folder. The rest are helpers for subclasses and tests: blocking waits on QProcess, a
// polling loop, and the switch to another user when the effective user is root.
ChildServer::ChildServer(QString name) : m_name(std::move(name)) {}

ChildServer::~ChildServer() = default;

bool ChildServer::start(QString* error) {
    if (isRunning()) {
        return true;
    }
    QString why;
    bool ok = true;
    if (m_folder.isEmpty()) {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvane-%1-XXXXXX").arg(m_name));
        if (dir.isValid()) {
            // Without this the folder would vanish with dir at the end of this block; stop removes
            // it instead.
            dir.setAutoRemove(false);
            m_folder = dir.path();
        } else {
            why = QStringLiteral("no temporary folder for %1").arg(m_name);
            ok = false;
        }
    }
    // With no folder, launch is skipped and the message above stays in why.
    ok = ok && launch(&why);
    if (!ok) {
        if (error != nullptr) {
            // Must be read before stop below deletes the folder and clears its path.
            const QString tail = logTail();
            *error =
                tail.isEmpty() ? why : QStringLiteral("%1\n%2's log:\n%3").arg(why, m_name, tail);
        }
        // Also reached when launch failed or was never called, so shutdown has to cope with a
        // server that is not running.
        stop();
    }
    return ok;
}

void ChildServer::stop() {
    shutdown();
    if (!m_folder.isEmpty()) {
        QDir(m_folder).removeRecursively();
        m_folder.clear();
    }
}

QProcessEnvironment ChildServer::environment() const {
    return QProcessEnvironment::systemEnvironment();
}

int ChildServer::run(const QString& program, const QStringList& args, QByteArray* out,
                     QByteArray* err, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        if (err != nullptr) {
            *err = p.errorString().toUtf8();
        }
        return -1;
    }
    // A program that reads its standard input now sees the end of it instead of waiting until the
    // time-out.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        if (err != nullptr) {
            *err = "timed out";
        }
        return -1;
    }
    if (out != nullptr) {
        *out = p.readAllStandardOutput();
    }
    if (err != nullptr) {
        *err = p.readAllStandardError();
    }
    // A program ended by a signal has no usable exit code, so it gives -1 too.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList ChildServer::missingPrograms(std::initializer_list<const char*> programs) {
    QStringList missing;
    for (const char* program : programs) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            missing << QString::fromLatin1(program);
        }
    }
    return missing;
}

bool ChildServer::waitFor(const std::function<bool()>& ready, int timeoutMs,
                          const std::function<bool()>& alive) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Asked before the clock, so a condition that already holds succeeds even with a timeoutMs
        // of 0.
        if (ready()) {
            return true;
        }
        if ((alive && !alive()) || clock.elapsed() > timeoutMs) {
            return false;
        }
        QThread::msleep(20);
    }
}

bool ChildServer::startProcess(QProcess& process, const QString& program, const QStringList& args,
                               QString* why) const {
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        *why = QStringLiteral("%1 could not be started: %2").arg(m_name, process.errorString());
        return false;
    }
    return true;
}

bool ChildServer::isAlive(QProcess& process) {
    // The zero wait makes QProcess take in an exit that is already pending, and returns true if
    // there was one.
    return process.state() == QProcess::Running && !process.waitForFinished(0);
}

void ChildServer::stopProcess(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

bool ChildServer::runningAsRoot() {
    return ::geteuid() == 0;
}

// For uid and gid 65534, program "srv" with args "-p 1" becomes setpriv with "--reuid=65534
// --regid=65534 --clear-groups -- srv -p 1". The old program goes into args before it is
// overwritten, and "--" keeps setpriv from reading the server's options as its own.
bool ChildServer::runAsUnprivileged(QString* program, QStringList* args) {
    if (!runningAsRoot()) {
        return true;
    }
    const passwd* user = ::getpwnam(unprivilegedUser());
    if (user == nullptr) {
        return false;
    }
    *args = QStringList{QStringLiteral("--reuid=%1").arg(user->pw_uid),
                        QStringLiteral("--regid=%1").arg(user->pw_gid),
                        QStringLiteral("--clear-groups"), QStringLiteral("--"), *program} +
            *args;
    *program = QStringLiteral("setpriv");
    return true;
}

// If the owner cannot be changed, this returns before the mode is touched.
bool ChildServer::handToUnprivileged(const QString& path, QFileDevice::Permissions mode) {
    const QByteArray name = QFile::encodeName(path);
    if (runningAsRoot()) {
        const passwd* user = ::getpwnam(unprivilegedUser());
        if (user == nullptr || ::chown(name.constData(), user->pw_uid, user->pw_gid) != 0) {
            return false;
        }
    }
    return QFile::setPermissions(path, mode);
}

QString ChildServer::logTail() const {
    const QString path = m_folder.isEmpty() ? QString() : logFile();
    if (path.isEmpty()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The limit counts bytes before decoding: a 10000-byte log gives its last 4000.
    return QString::fromLocal8Bit(file.readAll().right(4000)).trimmed();
}

// sway writes its socket as wayland-N into XDG_RUNTIME_DIR; ours is a fresh folder, so the
// first socket that appears there is this compositor's.
#include "SwayServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char* const kUser = "nobody";

bool canConnect(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (static_cast<std::size_t>(bytes.size()) >= sizeof addr.sun_path) {
        ::close(fd);
        return false;
    }
    std::memcpy(addr.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace

SwayServer::~SwayServer() {
    stop();
}

QStringList SwayServer::missingTools() {
    QStringList missing;
    for (const char* tool : {"sway", "setpriv"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            missing << QString::fromLatin1(tool);
        }
    }
    return missing;
}

QString SwayServer::unavailableReason() {
    const QStringList missing = missingTools();
    if (!missing.isEmpty()) {
        return QStringLiteral("missing programs: %1 (scripts/install-deps.sh installs them)")
            .arg(missing.join(u' '));
    }
    if (::geteuid() == 0 && ::getpwnam(kUser) == nullptr) {
        return QStringLiteral("running as root and there is no user \"%1\" to run sway as")
            .arg(QString::fromLatin1(kUser));
    }
    return {};
}

bool SwayServer::start(QString* error) {
    auto fail = [&](const QString& why) {
        if (error != nullptr) {
            *error = why + QStringLiteral("\nsway's log:\n") + log();
        }
        stop();
        return false;
    };
    if (isRunning()) {
        return true;
    }
    if (const QString why = unavailableReason(); !why.isEmpty()) {
        return fail(why);
    }
    if (!m_dir.isValid()) {
        return fail(QStringLiteral("no temporary folder"));
    }
    const QString root = m_dir.path();
    const QString runtime = root + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile config(root + QStringLiteral("/config"));
    if (!config.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("cannot write the sway configuration"));
    }
    config.write("xwayland disable\n"
                 "output HEADLESS-1 resolution 800x600\n"
                 "focus_follows_mouse no\n");
    config.close();

    QStringList args{QStringLiteral("sway"), QStringLiteral("-c"), config.fileName()};
    QString program = QStringLiteral("sway");
    if (::geteuid() == 0) {
        // sway will not run as root: the folders go to the unprivileged user, who runs it.
        const passwd* user = ::getpwnam(kUser);
        const QByteArray rootName = QFile::encodeName(root);
        const QByteArray runtimeName = QFile::encodeName(runtime);
        if (::chmod(rootName.constData(), 0755) != 0 ||
            ::chown(runtimeName.constData(), user->pw_uid, user->pw_gid) != 0 ||
            ::chmod(runtimeName.constData(), 0700) != 0) {
            return fail(QStringLiteral("cannot hand the runtime folder to %1")
                            .arg(QString::fromLatin1(kUser)));
        }
        program = QStringLiteral("setpriv");
        args = QStringList{QStringLiteral("--reuid=%1").arg(user->pw_uid),
                           QStringLiteral("--regid=%1").arg(user->pw_gid),
                           QStringLiteral("--clear-groups"), QStringLiteral("--")} +
               args;
    } else {
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(root + QStringLiteral("/sway.log"));
    m_process.start(program, args.mid(program == QStringLiteral("sway") ? 1 : 0));
    if (!m_process.waitForStarted(10000)) {
        return fail(QStringLiteral("sway could not be started: ") + m_process.errorString());
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        if (m_process.state() != QProcess::Running) {
            return fail(QStringLiteral("sway ended at start-up"));
        }
        const QStringList sockets = QDir(runtime).entryList(
            {QStringLiteral("wayland-*")}, QDir::System | QDir::Files | QDir::Hidden);
        for (const QString& name : sockets) {
            if (!name.endsWith(QStringLiteral(".lock"))) {
                const QString path = runtime + u'/' + name;
                if (canConnect(path)) {
                    m_socket = path;
                    return true;
                }
            }
        }
        QThread::msleep(20);
    }
    return fail(QStringLiteral("sway's socket did not appear within 20 seconds"));
}

void SwayServer::stop() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    m_socket.clear();
}

QString SwayServer::log() const {
    QFile file(m_dir.path() + QStringLiteral("/sway.log"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll().right(4000));
}

QProcessEnvironment SwayServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

int SwayServer::run(const QString& program, const QStringList& args, QByteArray* out,
                    QByteArray* err, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        return -1;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (out != nullptr) {
        *out = p.readAllStandardOutput();
    }
    if (err != nullptr) {
        *err = p.readAllStandardError();
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

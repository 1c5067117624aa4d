// sway writes its socket as wayland-N into XDG_RUNTIME_DIR; ours is a fresh folder, so the
// first socket that appears there is this compositor's.
#include "SwayServer.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Whether something listens on the socket at this path. The file alone does not prove it, because
// it exists from bind() on, before listen(); the test connection is closed at once.
bool canConnect(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // A path as long as sun_path is refused too, to leave room for the terminating zero, which the
    // zeroed addr supplies. With the 108 bytes of Linux, 107 is the longest path accepted.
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
    // Stopped here because shutdown() and m_process belong to this class and are gone by the time
    // the base class destructor runs.
    stop();
}

QStringList SwayServer::missingTools() {
    return missingPrograms({"sway", "setpriv"});
}

QString SwayServer::unavailableReason() {
    const QStringList missing = missingTools();
    if (!missing.isEmpty()) {
        return QStringLiteral("missing programs: %1 (scripts/install-deps.sh installs them)")
            .arg(missing.join(u' '));
    }
    // Only root needs the other user; anyone else runs sway under their own account, so the lookup
    // is skipped.
    if (runningAsRoot() && ::getpwnam(unprivilegedUser()) == nullptr) {
        return QStringLiteral("running as root and there is no user \"%1\" to run sway as")
            .arg(QString::fromLatin1(unprivilegedUser()));
    }
    return {};
}

bool SwayServer::launch(QString* why) {
    if (const QString reason = unavailableReason(); !reason.isEmpty()) {
        *why = reason;
        return false;
    }
    const QString runtime = filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile config(filePath(QStringLiteral("config")));
    if (!config.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot write the sway configuration");
        return false;
    }
    config.write("xwayland disable\n"
                 "output HEADLESS-1 resolution 800x600\n"
                 "focus_follows_mouse no\n");
    // Closing writes out what QFile still buffers, so sway finds the complete configuration when
    // it starts.
    config.close();
    // Under root, sway runs as the unprivileged user: the folder is readable for it, the
    // runtime folder its own.
    const QFileDevice::Permissions readable = QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther;
    // The execute bits for group and others let the unprivileged user pass through the folder to
    // the configuration and the runtime folder. The runtime folder itself is open to its owner
    // alone.
    if (!QFile::setPermissions(folder(), readable) ||
        !handToUnprivileged(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *why = QStringLiteral("cannot hand the runtime folder to %1")
                   .arg(QString::fromLatin1(unprivilegedUser()));
        return false;
    }
    QString program = QStringLiteral("sway");
    QStringList args{QStringLiteral("-c"), config.fileName()};
    runAsUnprivileged(&program, &args);

    // Built from nothing instead of from the test's own environment, so that variables of the
    // surrounding session, such as WAYLAND_DISPLAY or DISPLAY, do not reach sway.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), folder());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    m_process.setProcessEnvironment(env);
    // Channel mode and log file have to be set before the process starts; merged, sway's error
    // output lands in the log as well.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(logFile());
    if (!startProcess(m_process, program, args, why)) {
        return false;
    }
    const bool ready = waitFor(
        [&] {
            // QDir::System is what makes the listing include sockets; QDir::Files alone covers
            // regular files.
            const QStringList sockets = QDir(runtime).entryList(
                {QStringLiteral("wayland-*")}, QDir::System | QDir::Files | QDir::Hidden);
            for (const QString& name : sockets) {
                const QString path = runtime + u'/' + name;
                // The pattern also matches the lock file, so "wayland-1.lock" is passed over and
                // "wayland-1" is tried. A socket that does not accept yet is tried again in a
                // later round.
                if (!name.endsWith(QStringLiteral(".lock")) && canConnect(path)) {
                    m_socket = path;
                    return true;
                }
            }
            return false;
        },
        20000, [&] { return isAlive(m_process); });
    if (!ready) {
        *why = m_process.state() != QProcess::Running
                   ? QStringLiteral("sway ended at start-up")
                   : QStringLiteral("sway's socket did not appear within 20 seconds");
    }
    return ready;
}

void SwayServer::shutdown() {
    stopProcess(m_process);
    // Cleared so that socketPath() does not go on naming the socket of a compositor that has
    // ended.
    m_socket.clear();
}

QProcessEnvironment SwayServer::environment() const {
    // Clients, unlike sway, inherit the test's environment. DISPLAY is removed so that a toolkit
    // cannot fall back to an X server, and LC_ALL is set because it overrides LANG and the other
    // locale variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

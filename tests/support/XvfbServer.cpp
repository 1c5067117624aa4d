// Xvfb is told to write its display number to a pipe we hand it (-displayfd): no guessing
// of free display numbers, no lock-file races between parallel tests.
#include "XvfbServer.h"

#include "EventWait.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Called here and not left to the base destructor: by then m_process would be destroyed and
// virtual calls would no longer reach this class's shutdown().
XvfbServer::~XvfbServer() {
    stop();
}

QStringList XvfbServer::missingTools() {
    return missingPrograms({"Xvfb", "xterm", "setxkbmap"});
}

// Returns true only once Xvfb has written its display number. Both pipe ends are closed on every
// path after pipe2() succeeds. `why` is written without a null check, so the caller must pass a
// string.
bool XvfbServer::launch(QString* why) {
    int fds[2] = {-1, -1};
    // Close-on-exec keeps both ends out of other children started meanwhile. The modifier below
    // clears the flag in the forked child alone, where Xvfb needs the write end under the same
    // number.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *why = QStringLiteral("pipe2 failed: %1").arg(errno);
        return false;
    }
    const int readEnd = fds[0];
    const int writeEnd = fds[1];
    // Only the write end goes to Xvfb.
    m_process.setChildProcessModifier([writeEnd]() { fcntl(writeEnd, F_SETFD, 0); });
    // Xvfb reports each display number it finds taken there: noise unless it fails.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // With merged channels, standard error goes to this file too.
    m_process.setStandardOutputFile(logFile());
    const bool started = startProcess(m_process, QStringLiteral("Xvfb"),
                                      {QStringLiteral("-displayfd"), QString::number(writeEnd),
                                       QStringLiteral("-screen"), QStringLiteral("0"),
                                       QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                       QStringLiteral("tcp"), QStringLiteral("-noreset")},
                                      why);
    // Our copy has to go: while any write end is open, read() would not report the end of the pipe
    // when Xvfb exits.
    close(writeEnd);
    if (!started) {
        close(readEnd);
        return false;
    }
    QByteArray number;
    bool closed = false;
    waitFor(
        [&] {
            // The 100 ms limit returns control to waitFor(), so its time limit and the closed flag
            // are looked at even while nothing arrives.
            pollfd p{readEnd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[16];
                const ssize_t n = read(readEnd, buf, sizeof buf);
                if (n <= 0) {
                    closed = true; // Xvfb closed the pipe without a number: it failed
                } else {
                    number.append(buf, n);
                }
            }
            // A number may arrive in pieces: "1" and then "2\n" is display 12, so digits without
            // the newline are not taken yet.
            return number.endsWith('\n');
        },
        20000, [&] { return !closed; });
    close(readEnd);
    bool ok = false;
    // "7\n" becomes 7 and the display ":7". If the pipe closed with nothing written, the empty
    // text makes toInt() clear ok.
    const int displayNumber = number.trimmed().toInt(&ok);
    if (!ok) {
        *why = QStringLiteral("Xvfb did not report a display number");
        return false;
    }
    m_display = QStringLiteral(":%1").arg(displayNumber);
    return true;
}

// An empty m_display also makes isRunning() false and leaves display() empty until the next
// launch.
void XvfbServer::shutdown() {
    stopProcess(m_process);
    m_display.clear();
}

// Starts from the test's own environment, so PATH and the like stay. XAUTHORITY is dropped because
// it names the authority file of another X session, and LC_ALL overrides LANG and the other LC_
// variables.
QProcessEnvironment XvfbServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XDG_SESSION_TYPE"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

// Empty variant and option are left off the command line. On failure the text in `error` holds the
// exit status and what setxkbmap printed.
bool XvfbServer::setLayout(const QString& layout, const QString& variant, QString* error,
                           const QString& option) {
    QStringList args{QStringLiteral("-display"), m_display, QStringLiteral("-layout"), layout};
    if (!variant.isEmpty()) {
        args << QStringLiteral("-variant") << variant;
    }
    if (!option.isEmpty()) {
        args << QStringLiteral("-option") << option;
    }
    QByteArray err;
    const int rc = run(QStringLiteral("setxkbmap"), args, nullptr, &err);
    if (rc != 0) {
        if (error != nullptr) {
            *error = QStringLiteral("setxkbmap %1 failed (%2): %3")
                         .arg(layout)
                         .arg(rc)
                         .arg(QString::fromLocal8Bit(err));
        }
        return false;
    }
    return true;
}

// The status from run() is not looked at: a call that prints nothing, for whatever reason, gives
// an empty string.
QString XvfbServer::xdotool(const QStringList& args) const {
    QByteArray out;
    run(QStringLiteral("xdotool"), args, &out);
    return QString::fromUtf8(out);
}

QStringList XvfbServer::windows(const QString& nameRegex) const {
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), nameRegex})
        .split(u'\n', Qt::SkipEmptyParts);
}

QString XvfbServer::waitForWindow(const QString& nameRegex, int timeoutMs) const {
    QStringList ids;
    // The assignment inside the condition keeps the ids of the last search, so the window found
    // need not be searched for again; value(0) on an empty list gives an empty string.
    waitUntil([&] { return !(ids = windows(nameRegex)).isEmpty(); }, timeoutMs);
    return ids.value(0);
}

bool XvfbServer::waitForNoWindow(const QString& nameRegex, int timeoutMs) const {
    return waitUntil([&] { return windows(nameRegex).isEmpty(); }, timeoutMs);
}

int XvfbServer::visibleWindowsOf(qint64 pid) const {
    return static_cast<int>(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--pid"), QString::number(pid)})
                                .split(u'\n', Qt::SkipEmptyParts)
                                .size());
}

QString XvfbServer::focusedWindow() const {
    return xdotool({QStringLiteral("getwindowfocus")}).trimmed();
}

QString XvfbServer::windowName(const QString& window) const {
    QString name = xdotool({QStringLiteral("getwindowname"), window});
    // Takes off just the newline xdotool adds; trimmed() would also eat spaces that belong to the
    // name.
    if (name.endsWith(u'\n')) {
        name.chop(1);
    }
    return name;
}

void XvfbServer::focusWindow(const QString& window) const {
    xdotool({QStringLiteral("windowfocus"), window});
}

void XvfbServer::keys(const QStringList& strokes, const QString& window) const {
    if (!window.isEmpty()) {
        focusWindow(window);
    }
    // One xdotool process after another, which keeps the strokes in order.
    for (const QString& stroke : strokes) {
        xdotool({QStringLiteral("key"), stroke});
    }
}

// With --window, xdotool sends synthetic events, which some programs ignore; keys() is the way to
// real key input.
void XvfbServer::keyToWindow(const QString& window, const QString& stroke) const {
    xdotool({QStringLiteral("key"), QStringLiteral("--window"), window, stroke});
}

void XvfbServer::type(const QString& text, int delayMs) const {
    QStringList args{QStringLiteral("type")};
    // 0 is passed on as "no delay"; a negative value leaves xdotool its own default.
    if (delayMs >= 0) {
        args << QStringLiteral("--delay") << QString::number(delayMs);
    }
    xdotool(args << text);
}

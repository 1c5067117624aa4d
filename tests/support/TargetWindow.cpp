// xterm as the target: -u8 for UTF-8, metaSendsEscape so Alt+x arrives as ESC x, and a
// shell that puts the terminal in raw mode (no echo, no CR->LF) before it writes a ready
// marker and hands over to cat.
#include "TargetWindow.h"

#include "XvfbServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUuid>

// Xlib after Qt: its macros (None, Bool, Status) must not reach Qt headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Searches the tree below root depth first and returns the first window with exactly this title,
// or 0. It descends into children because a title need not sit on a direct child of the root.
unsigned long findWindowByTitle(Display* display, Window root, const QByteArray& title) {
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) {
        return 0;
    }
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name) {
                found = children[i];
            }
            // Xlib allocates each name and the array of children; both are the caller's to free,
            // also when the window was found.
            XFree(name);
        }
        if (found == 0) {
            found = findWindowByTitle(display, children[i], title);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

} // namespace

TargetWindow::TargetWindow(const XvfbServer& server) : m_server(server) {}

TargetWindow::~TargetWindow() {
    stop();
}

void TargetWindow::stop() {
    // Asks xterm to end and kills it only if it is still there after 5 seconds, so a stop can take
    // up to 10 seconds.
    if (m_xterm.state() != QProcess::NotRunning) {
        m_xterm.terminate();
        if (!m_xterm.waitForFinished(5000)) {
            m_xterm.kill();
            m_xterm.waitForFinished(5000);
        }
    }
    // The id means nothing once its xterm has ended; at 0, focus() searches by title again.
    m_window = 0;
}

bool TargetWindow::start(QString* error) {
    auto fail = [&](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    if (!m_dir.isValid()) {
        return fail(QStringLiteral("no temporary folder"));
    }
    // A new unique title for each start keeps focus() from finding another xterm on the same
    // display.
    m_title = QStringLiteral("orvane-target-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString out = recordFile();
    const QString ready = m_dir.filePath(QStringLiteral("ready"));
    m_xterm.setProcessEnvironment(m_server.environment());
    m_xterm.setProcessChannelMode(QProcess::ForwardedChannels);
    // sh -c hands the two paths after the script to it as $0, the record, and $1, the ready file.
    // Each && lets the next step run only if the last one worked, so the ready file proves that
    // raw mode is set and the record exists. Title operations are off so that no escape sequence
    // can change the title focus() searches for.
    m_xterm.start(
        QStringLiteral("xterm"),
        {QStringLiteral("-u8"), QStringLiteral("-title"), m_title, QStringLiteral("-geometry"),
         QStringLiteral("80x24+0+0"), QStringLiteral("-xrm"),
         QStringLiteral("XTerm*metaSendsEscape: true"), QStringLiteral("-xrm"),
         QStringLiteral("XTerm*allowTitleOps: false"), QStringLiteral("-e"), QStringLiteral("sh"),
         QStringLiteral("-c"),
         QStringLiteral("stty raw -echo && : > \"$0\" && : > \"$1\" && exec cat >> \"$0\""), out,
         ready});
    if (!m_xterm.waitForStarted(10000)) {
        return fail(QStringLiteral("xterm could not be started: ") + m_xterm.errorString());
    }
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(ready)) {
        // An xterm that has ended can never write the ready file, so the wait stops at once
        // instead of lasting 30 seconds.
        if (clock.elapsed() > 30000 || m_xterm.state() != QProcess::Running) {
            return fail(QStringLiteral("the target terminal did not get ready"));
        }
        QThread::msleep(10);
    }
    return focus(error);
}

// Opens its own connection to the display for each call and repeats the attempt every 10 ms,
// because the window may not exist or be mapped yet. The id found is kept in m_window, so later
// calls skip the search.
bool TargetWindow::focus(QString* error) {
    auto fail = [&](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    Display* display = XOpenDisplay(m_server.display().toLocal8Bit().constData());
    if (display == nullptr) {
        return fail(QStringLiteral("cannot open display ") + m_server.display());
    }
    QElapsedTimer clock;
    clock.start();
    bool focused = false;
    while (!focused && clock.elapsed() < 30000) {
        if (m_window == 0) {
            m_window = findWindowByTitle(display, DefaultRootWindow(display), m_title.toUtf8());
        }
        if (m_window != 0) {
            XWindowAttributes attributes{};
            // Setting the focus to a window that is not viewable is a BadMatch error in X, and
            // Xlib's default handler ends the program on it; hence the check first.
            if (XGetWindowAttributes(display, m_window, &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                XSetInputFocus(display, m_window, RevertToParent, CurrentTime);
                XSync(display, False);
                Window now = 0;
                int revert = 0;
                // The focus is read back from the server, and only its answer that m_window has it
                // ends the loop as a success.
                XGetInputFocus(display, &now, &revert);
                focused = now == m_window;
            }
        }
        if (!focused) {
            QThread::msleep(10);
        }
    }
    XCloseDisplay(display);
    return focused ? true : fail(QStringLiteral("the target window could not be focused"));
}

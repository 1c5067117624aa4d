// The rig of a scanning end-to-end test: a private X server, a pseudo-terminal as the
// scanner's port and a target window (an xterm) that receives what is typed. What scans is
// the test's: the real program (PortableProgram) or a scan controller of its own, pointed
// at the port (PtyPair::writeIni).
#pragma once

#include "PtyPair.h"
#include "TargetWindow.h"
#include "XvfbServer.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ScanningRig {
public:
    // Starts the X server, with `layout` when one is given, and checks the port; false with
    // *error when the rig cannot run here.
    bool start(QString* error, const QString& layout = {});

    XvfbServer& x() { return m_x; }
    const XvfbServer& x() const { return m_x; }
    PtyPair& port() { return m_port; }

    // Whether the program has the port open.
    bool holdsPort(const QProcess& program) const;

    // Starts the target window (again), which takes the keyboard focus.
    bool startTarget(QString* error);
    TargetWindow& target() { return *m_target; }

    // Sends `sent` as the scanner would (terminator included) while the target window has
    // the focus, and returns what the window received up to Enter; events of this thread
    // run meanwhile. Nothing typed within the time fails the calling test, unless
    // `timedOut` is given to take the answer; what arrived then is returned.
    QByteArray scan(const QByteArray& sent, int timeoutMs = 15000, bool* timedOut = nullptr);

private:
    XvfbServer m_x;
    PtyPair m_port;
    std::unique_ptr<TargetWindow> m_target;
};

/*
 * Joins the X server, the port and the target window into one rig. start() brings up the server,
 * and startTarget() has to follow before scan() or target(), which dereference m_target. scan()
 * then focuses the window, writes to the port and reads the answer from the window's record.
 */
#include "ScanningRig.h"

#include "EventWait.h"
#include "PortableProgram.h"

#include <gtest/gtest.h>

bool ScanningRig::start(QString* error, const QString& layout) {
    const QStringList missing = XvfbServer::missingTools();
    if (!missing.isEmpty()) {
        *error = QStringLiteral("missing programs: %1 (scripts/install-deps.sh installs them)")
                     .arg(missing.join(u' '));
        return false;
    }
    if (!m_port.isOpen()) {
        *error = m_port.errorText();
        return false;
    }
    return m_x.start(error) && (layout.isEmpty() || m_x.setLayout(layout, {}, error));
}

bool ScanningRig::holdsPort(const QProcess& program) const {
    return PortableProgram::holdsDevice(program, m_port.slavePath());
}

bool ScanningRig::startTarget(QString* error) {
    // Destroys the old window, and with it its xterm, before the new one is built.
    m_target.reset();
    m_target = std::make_unique<TargetWindow>(m_x);
    return m_target->start(error);
}

QByteArray ScanningRig::scan(const QByteArray& sent, int timeoutMs, bool* timedOut) {
    QString error;
    EXPECT_TRUE(m_target->focus(&error)) << error.toStdString();
    EXPECT_TRUE(m_port.write(sent));
    // The waiting happens here because takeUntil() sleeps without running events; it is then
    // called with a timeout of 0.
    const bool typed = waitUntil([&] { return m_target->pending().contains('\r'); }, timeoutMs);
    bool late = false;
    const QByteArray got = m_target->takeUntil("\r", &late, 0);
    if (timedOut != nullptr) {
        *timedOut = late;
    } else if (!typed || late) {
        ADD_FAILURE() << "nothing typed for " << sent.trimmed().toStdString()
                      << "; the window holds: " << got.toStdString();
    }
    return got;
}

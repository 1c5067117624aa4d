/*
 * Runs a keys session and the tool inside it. open() starts the server, then the window, and
 * stores the session only when both succeed, so the methods that use m_session need an open
 * session. typed() sends a string plus F12 through the tool and leaves the reading to arrived(),
 * which tests that drive a backend directly call on its own.
 */
#include "KeysSession.h"

QString sendKeysProgram() {
    return QStringLiteral(ORVANE_BIN_DIR "/orvane-sendkeys");
}

bool X11Session::startServer(QString* error) {
    const QStringList missing = XvfbServer::missingTools();
    if (!missing.isEmpty()) {
        *error = QStringLiteral("missing programs: %1 (scripts/install-deps.sh installs them)")
                     .arg(missing.join(u' '));
        return false;
    }
    // The && skips the layout when the start failed, so *error keeps the first reason.
    return m_server.start(error) && m_server.setLayout(m_layout, m_variant, error);
}

bool X11Session::startWindow(QString* error) {
    m_target = std::make_unique<TargetWindow>(m_server);
    return m_target->start(error);
}

bool WaylandSession::startWindow(QString* error) {
    m_ownKeyboard = std::make_unique<WaylandBackend>(m_server.socketPath().toStdString());
    m_target = std::make_unique<WaylandTargetWindow>(m_server);
    return m_target->start(error);
}

void KeysFixture::open(std::unique_ptr<KeysSession> session) {
    QString error;
    if (!session->startServer(&error)) {
        // Skips only a session that may be unavailable, and only where CI is not exactly "true";
        // an X11 session that cannot start fails the test everywhere.
        if (session->mayBeUnavailable() && qEnvironmentVariable("CI") != QStringLiteral("true")) {
            GTEST_SKIP() << "the session cannot run here: " << error.toStdString();
        }
        FAIL() << error.toStdString();
    }
    // On failure the macro returns from here: the session is destroyed and m_session stays null.
    ASSERT_TRUE(session->startWindow(&error)) << error.toStdString();
    m_session = std::move(session);
}

ToolRun KeysFixture::sendKeys(const QByteArray& keys, const QStringList& options) {
    ToolRun run;
    run.exitCode = m_session->server().run(
        sendKeysProgram(), QStringList(options) << QStringLiteral("--") << QString::fromUtf8(keys),
        &run.out, &run.err);
    return run;
}

QByteArray KeysFixture::typed(const QByteArray& keys) {
    const ToolRun run = sendKeys(keys + kEndKey);
    EXPECT_EQ(run.exitCode, 0) << keys.toStdString() << ": " << run.err.toStdString();
    return arrived(keys);
}

QByteArray KeysFixture::arrived(const QByteArray& what) {
    bool timedOut = false;
    const QByteArray bytes = m_session->window().takeUntil(m_session->endMarker(), &timedOut);
    EXPECT_FALSE(timedOut) << "the end marker never arrived after " << what.toStdString()
                           << "; arrived: " << bytes.toStdString()
                           << "; window: " << m_session->windowMessages();
    return bytes;
}

// The real program scanning from a shared database on a PostgreSQL server that goes away:
// orvane from a portable folder under a private Xvfb, a pseudo-terminal as the scanner, an
// xterm as the window that has the keyboard, and a cluster of the test's own that is ended
// and started again. Nothing is typed while the server is down; the question box comes up;
// Retry once the server is back types the translation once, Cancel types it from the local
// database, and the program runs on.
#include "EventWait.h"
#include "PgServer.h"
#include "PortableProgram.h"
#include "ScanningRig.h"
#include "store/Database.h"
#include "store/ServerSchema.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QString kRunningCaption = QStringLiteral("^Velmora Translator $");
const QString kMessageCaption = QStringLiteral("^Velmora Translator$");
const QByteArray kAck("\x06", 1);

class ServerGoneEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_cluster.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_rig.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_program.prepare(&error)) << error.toStdString();
        ASSERT_TRUE(m_pty.writeIni(m_program.folder(), 7));

        m_uri = m_cluster.createDatabase(QStringLiteral("gone"), &error);
        ASSERT_FALSE(m_uri.isEmpty()) << error.toStdString();
        const QString local = m_program.databasePath();
        {
            Database db = Database::open(local);
            db.execute(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue) VALUES "
                                      "('111', 'Local-111'), ('222', 'Local-222')"));
        }
        initSharedServer(local, m_uri);
        {
            Database db = Database::open(m_uri);
            db.execute(EngineSql{{},
                                 QStringLiteral("UPDATE \"tblScanReturn\" SET \"ReturnValue\" = "
                                                "'Server-' || \"ScanValue\"")});
        }
        Database db = Database::open(local);
        Statement st = db.prepare(
            QStringLiteral("UPDATE tblSettings SET autostart = -1, ComPort = '7', ACK = -1, "
                           "IsDBShared = -1, SharedDataBase = ?"));
        st.bind(1, m_uri);
        st.step();
    }

    // The scan typed into the target window up to Enter.
    QByteArray scan(const QByteArray& code) { return m_rig.scan(code + "\r\n"); }
    void endProgramConnections() {
        QString error;
        ASSERT_TRUE(m_cluster.endConnectionsOf(QStringLiteral("orvane"), &error))
            << error.toStdString();
    }
    // With the server down, a scan types nothing and brings up the question; the box is
    // answered with `key` while the target window keeps the keyboard, so that what is
    // typed after the answer lands there. Returns what was typed.
    QByteArray scanWhileDown(const QByteArray& code, const QString& key, bool restartFirst) {
        QString error;
        EXPECT_TRUE(m_rig.target().focus(&error)) << error.toStdString();
        EXPECT_TRUE(m_pty.write(code + "\r\n"));
        const QString box = m_x.waitForWindow(kMessageCaption);
        EXPECT_FALSE(box.isEmpty()) << "no question box";
        EXPECT_EQ(m_pty.readFor(300), QByteArray()) << "acknowledged before it was typed";
        EXPECT_EQ(m_rig.target().pending(), QByteArray()) << "typed while the server is down";
        if (restartFirst) {
            EXPECT_TRUE(m_cluster.restart(&error)) << error.toStdString();
        }
        EXPECT_TRUE(m_rig.target().focus(&error)) << error.toStdString();
        m_x.keyToWindow(box, key);
        EXPECT_TRUE(m_x.waitForNoWindow(kMessageCaption, 10000)) << "the box stayed";
        bool timedOut = false;
        const QByteArray typed = m_rig.target().takeUntil("\r", &timedOut, 15000);
        EXPECT_FALSE(timedOut) << "nothing typed after the answer";
        return typed;
    }

    PgServer m_cluster;
    ScanningRig m_rig;
    XvfbServer& m_x = m_rig.x();
    PtyPair& m_pty = m_rig.port();
    PortableProgram m_program;
    QString m_uri;
};

TEST_F(ServerGoneEndToEnd, ScansSurviveADroppedConnectionAndAServerThatGoesAway) {
    // PGPASSFILE of the cluster included.
    QProcess* program = m_program.start(m_x.environment(), QProcess::ForwardedChannels);
    ASSERT_EQ(program->state(), QProcess::Running);
    ASSERT_FALSE(m_x.waitForWindow(kRunningCaption).isEmpty()) << "no main window";
    QString error;
    ASSERT_TRUE(m_rig.startTarget(&error)) << error.toStdString();

    EXPECT_EQ(scan("111"), "Server-111");
    EXPECT_EQ(m_pty.read(1, 5000), kAck);

    // The connection ended by the server, which is still up: made again without a word.
    endProgramConnections();
    EXPECT_EQ(scan("222"), "Server-222");
    EXPECT_EQ(m_pty.read(1, 5000), kAck);
    EXPECT_TRUE(m_x.windows(kMessageCaption).isEmpty()) << "a box for a dropped connection";

    // The server down: Retry (the default button) after it is back.
    ASSERT_TRUE(m_cluster.kill());
    EXPECT_EQ(scanWhileDown("111", QStringLiteral("Return"), true), "Server-111");
    EXPECT_EQ(m_pty.read(1, 5000), kAck);

    // Down again: Cancel (Escape) goes on with the local database.
    ASSERT_TRUE(m_cluster.kill());
    EXPECT_EQ(scanWhileDown("222", QStringLiteral("Escape"), false), "Local-222");
    EXPECT_EQ(m_pty.read(1, 5000), kAck);
    EXPECT_EQ(scan("111"), "Local-111");
    EXPECT_EQ(m_pty.read(1, 5000), kAck);

    EXPECT_EQ(m_pty.readFor(300), QByteArray()) << "more answers than scans";
    EXPECT_EQ(m_rig.target().pending(), QByteArray()) << "typed more than the scans";
    EXPECT_EQ(program->state(), QProcess::Running);
}

} // namespace

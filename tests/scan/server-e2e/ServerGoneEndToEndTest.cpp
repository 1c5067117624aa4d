// The real program scanning from a shared database on a PostgreSQL server that goes away:
// orvane from a portable folder under a private Xvfb, a pseudo-terminal as the scanner, an
// xterm as the window that has the keyboard, and a cluster of the test's own that is ended
// and started again. Nothing is typed while the server is down; the question box comes up;
// Retry once the server is back types the translation once, Cancel types it from the local
// database, and the program runs on.
#include "EventWait.h"
#include "PgServer.h"
#include "PtyPair.h"
#include "TargetWindow.h"
#include "XvfbServer.h"
#include "store/Database.h"
#include "store/ServerSchema.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString kRunningCaption = QStringLiteral("^Velmora Translator $");
const QString kMessageCaption = QStringLiteral("^Velmora Translator$");
const QByteArray kAck("\x06", 1);

class ServerGoneEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList missing = XvfbServer::missingTools();
        ASSERT_TRUE(missing.isEmpty()) << "missing programs: " << missing.join(u' ').toStdString();
        QString error;
        ASSERT_TRUE(m_cluster.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_x.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_dir.isValid() && m_runtime.isValid());
        for (const char* name : {"orvane", "dbscan.mdb", "accsys.mdb", "CmdKeys.mdb"}) {
            const QString target = m_dir.filePath(QLatin1String(name));
            ASSERT_TRUE(
                QFile::copy(QStringLiteral(ORVANE_BIN_DIR "/") + QLatin1String(name), target))
                << name;
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        }
        ASSERT_TRUE(m_pty.isOpen()) << m_pty.errorText().toStdString();
        QFile ini(m_dir.filePath(QStringLiteral("transltr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("COM7=" + m_pty.slavePath().toUtf8() + "\r\n");
        ini.close();

        m_uri = m_cluster.createDatabase(QStringLiteral("gone"), &error);
        ASSERT_FALSE(m_uri.isEmpty()) << error.toStdString();
        const QString local = m_dir.filePath(QStringLiteral("dbscan.mdb"));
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

    void TearDown() override {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
    }

    QStringList windows(const QString& nameRegex) const {
        QByteArray out;
        m_x.run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), nameRegex},
                &out);
        return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    }
    QString waitForWindow(const QString& nameRegex) const {
        QStringList ids;
        waitUntil([&] { return !(ids = windows(nameRegex)).isEmpty(); }, 20000);
        return ids.value(0);
    }
    // The scan typed into the target window up to Enter.
    QByteArray scan(const QByteArray& code) {
        QString error;
        EXPECT_TRUE(m_target->focus(&error)) << error.toStdString();
        EXPECT_TRUE(m_pty.write(code + "\r\n"));
        bool timedOut = false;
        const QByteArray typed = m_target->takeUntil("\r", &timedOut, 15000);
        EXPECT_FALSE(timedOut) << "nothing typed for " << code.toStdString();
        return typed;
    }
    void endProgramConnections() {
        QString error;
        ASSERT_TRUE(m_cluster.exec(QStringLiteral("postgres"),
                                   QStringLiteral("SELECT pg_terminate_backend(pid) FROM "
                                                  "pg_stat_activity WHERE application_name = "
                                                  "'orvane'"),
                                   &error))
            << error.toStdString();
    }
    // With the server down, a scan types nothing and brings up the question; the box is
    // answered with `key` while the target window keeps the keyboard, so that what is
    // typed after the answer lands there. Returns what was typed.
    QByteArray scanWhileDown(const QByteArray& code, const QString& key, bool restartFirst) {
        QString error;
        EXPECT_TRUE(m_target->focus(&error)) << error.toStdString();
        EXPECT_TRUE(m_pty.write(code + "\r\n"));
        const QString box = waitForWindow(kMessageCaption);
        EXPECT_FALSE(box.isEmpty()) << "no question box";
        EXPECT_EQ(m_pty.readFor(300), QByteArray()) << "acknowledged before it was typed";
        EXPECT_EQ(m_target->pending(), QByteArray()) << "typed while the server is down";
        if (restartFirst) {
            EXPECT_TRUE(m_cluster.restart(&error)) << error.toStdString();
        }
        EXPECT_TRUE(m_target->focus(&error)) << error.toStdString();
        m_x.run(QStringLiteral("xdotool"),
                {QStringLiteral("key"), QStringLiteral("--window"), box, key});
        EXPECT_TRUE(waitUntil([&] { return windows(kMessageCaption).isEmpty(); }, 10000))
            << "the box stayed";
        bool timedOut = false;
        const QByteArray typed = m_target->takeUntil("\r", &timedOut, 15000);
        EXPECT_FALSE(timedOut) << "nothing typed after the answer";
        return typed;
    }

    PgServer m_cluster;
    XvfbServer m_x;
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;
    PtyPair m_pty;
    QString m_uri;
    QProcess m_program;
    std::unique_ptr<TargetWindow> m_target;
};

TEST_F(ServerGoneEndToEnd, ScansSurviveADroppedConnectionAndAServerThatGoesAway) {
    QProcessEnvironment env = m_x.environment(); // PGPASSFILE of the cluster included
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    m_program.start(m_dir.filePath(QStringLiteral("orvane")), {});
    ASSERT_TRUE(m_program.waitForStarted(10000));
    ASSERT_FALSE(waitForWindow(kRunningCaption).isEmpty()) << "no main window";
    m_target = std::make_unique<TargetWindow>(m_x);
    QString error;
    ASSERT_TRUE(m_target->start(&error)) << error.toStdString();

    EXPECT_EQ(scan("111"), "Server-111");
    EXPECT_EQ(m_pty.read(1, 5000), kAck);

    // The connection ended by the server, which is still up: made again without a word.
    endProgramConnections();
    EXPECT_EQ(scan("222"), "Server-222");
    EXPECT_EQ(m_pty.read(1, 5000), kAck);
    EXPECT_TRUE(windows(kMessageCaption).isEmpty()) << "a box for a dropped connection";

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
    EXPECT_EQ(m_target->pending(), QByteArray()) << "typed more than the scans";
    EXPECT_EQ(m_program.state(), QProcess::Running);
}

} // namespace

// Two scanning stations on one shared database server while a third process imports into it.
// Each station is the real orvane started from a portable folder of its own, under an Xvfb
// of its own, with a pseudo-terminal as its scanner and an xterm receiving what it types.
// Both use the same PostgreSQL database, filled by orvane-import --init-shared.
//
// "Nobody waits for the import" is made certain without any clock: before the import, the
// test puts a deferred constraint trigger on tblScanReturn that fires for one row of the
// file and takes a shared advisory lock that the test itself holds exclusively. The import
// thus does all of its writes and then stops in its COMMIT, holding its row locks and its
// uncommitted rows, until the test lets it go. While it stands there, both stations scan:
// a lookup that waited for the writer would never finish (it fails on its short lock
// timeout instead), and one that saw part of the import would type a new value. Once the
// import has committed and ended, the same scans type the new values.
//
// The size of the imported file is ORVANE_SHARED_IMPORT_LINES (default 20000).
#include "EventWait.h"
#include "PgServer.h"
#include "PortableProgram.h"
#include "ScanningRig.h"
#include "store/Database.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <libpq-fe.h>
#include <memory>

namespace {

const QString kRunningCaption = QStringLiteral("^Velmora Translator $");
const QString kMessageCaption = QStringLiteral("^Velmora Translator$");

// The advisory lock the trigger waits for while the test holds it.
constexpr int kHoldKey = 81842;
// The row of the import file that makes the import stop in its COMMIT.
const QByteArray kSentinel = "SENTINEL-ROW";

qint64 importLines() {
    bool ok = false;
    const qint64 n = qEnvironmentVariableIntValue("ORVANE_SHARED_IMPORT_LINES", &ok);
    return ok && n >= 10 ? n : 20000;
}

QByteArray key(qint64 i) {
    return QByteArray("K") + QByteArray::number(i).rightJustified(7, '0');
}

QByteArray addedKey(qint64 i) {
    return QByteArray("N") + QByteArray::number(i).rightJustified(7, '0');
}

// What the file does with entry i: every tenth entry (from the fourth) is deleted, every
// tenth (from the eighth) is left alone while a new entry is added beside it, the rest
// get new values.
enum class Change { Update, Delete, Add };
Change changeOf(qint64 i) {
    switch (i % 10) {
    case 3:
        return Change::Delete;
    case 7:
        return Change::Add;
    default:
        return Change::Update;
    }
}

// One SQL session of the test's own, beside the programs'.
class Session {
public:
    explicit Session(const QString& uri) : m_conn(PQconnectdb(uri.toUtf8().constData())) {
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
    }
    ~Session() { PQfinish(m_conn); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(m_conn)); }

    // The first column of the first row ("" when none); *ok false on a failure.
    QString value(const QString& sql, bool* ok = nullptr) {
        PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
        const ExecStatusType st = PQresultStatus(r);
        const bool good = st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
        QString v;
        if (st == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0) {
            v = QString::fromUtf8(PQgetvalue(r, 0, 0));
        }
        PQclear(r);
        if (ok != nullptr) {
            *ok = good;
        }
        return v;
    }
    bool exec(const QString& sql) {
        bool good = false;
        value(sql, &good);
        return good;
    }

private:
    PGconn* m_conn;
};

// One scanning station: a portable program folder with the program in it, its own X
// server, scanner and target window.
class Station {
public:
    bool prepare(const QString& uri, QString* error) {
        if (!m_rig.start(error) || !m_program.prepare(error)) {
            return false;
        }
        if (!m_rig.port().writeIni(folder(), 4)) {
            *error = QStringLiteral("cannot write transltr.ini");
            return false;
        }
        Database db = Database::open(databasePath());
        Statement st =
            db.prepare(QStringLiteral("UPDATE tblSettings SET autostart = -1, ComPort = '4', "
                                      "ACK = -1, IsDBShared = -1, SharedDataBase = ?1"));
        st.bind(1, uri);
        st.step();
        return true;
    }

    QString folder() const { return m_program.folder(); }
    QString databasePath() const { return m_program.databasePath(); }

    // Starts the program and waits until its main window shows and it has the scanner's
    // port open, then starts the target window (which takes the keyboard focus).
    bool start(QString* error) {
        m_process = m_program.start(m_rig.x().environment());
        if (m_process->state() != QProcess::Running) {
            *error = m_process->errorString();
            return false;
        }
        if (!waitUntil([&] { return !m_rig.x().windows(kRunningCaption).isEmpty(); }, 60000)) {
            *error = QStringLiteral("no main window; shown: ") +
                     m_rig.x().windows(QStringLiteral(".")).join(u',');
            return false;
        }
        if (!waitUntil([&] { return m_rig.holdsPort(*m_process); }, 20000)) {
            *error = QStringLiteral("scanning did not start");
            return false;
        }
        return m_rig.startTarget(error);
    }

    void stop() { m_program.killAll(); }

    bool running() const { return m_process != nullptr && m_process->state() == QProcess::Running; }
    bool showsAMessage() const { return !m_rig.x().windows(kMessageCaption).isEmpty(); }

    // A scan as the scanner sends it; returns what the target window received up to Enter,
    // and whether the scanner got its acknowledgement.
    QByteArray scan(const QByteArray& code, bool* acknowledged) {
        bool timedOut = false;
        const QByteArray typed = m_rig.scan(code + "\r\n", 20000, &timedOut);
        *acknowledged = m_rig.port().read(1, 5000) == QByteArray("\x06");
        if (timedOut) {
            return "<nothing typed; pending: " + typed + '>';
        }
        return typed;
    }

private:
    ScanningRig m_rig;
    PortableProgram m_program;
    QProcess* m_process = nullptr;
};

class SharedScanningEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList missing = XvfbServer::missingTools();
        ASSERT_TRUE(missing.isEmpty()) << "missing programs: " << missing.join(u' ').toStdString()
                                       << " (scripts/install-deps.sh installs them)";
        PgServer* server = PgServer::shared();
        ASSERT_NE(server, nullptr);
        QString error;
        m_uri = server->createDatabase(QStringLiteral("shared_scanning"), &error);
        ASSERT_FALSE(m_uri.isEmpty()) << error.toStdString();
        for (Station& s : m_stations) {
            ASSERT_TRUE(s.prepare(m_uri, &error)) << error.toStdString();
        }
    }

    void TearDown() override {
        if (m_import.state() != QProcess::NotRunning) {
            m_import.kill();
            m_import.waitForFinished(5000);
        }
        for (Station& s : m_stations) {
            s.stop();
        }
    }

    // The first station's local table, copied to the server by --init-shared: every entry
    // of the file with its old value, and the sentinel.
    void fillAndInitServer(qint64 lines) {
        {
            Database db = Database::open(m_stations[0].databasePath());
            Database::Transaction tx(db);
            Statement st = db.prepare(QStringLiteral(
                "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) VALUES (?1, ?2, 1)"));
            for (qint64 i = 0; i < lines; ++i) {
                st.bind(1, QString::fromLatin1(key(i)));
                st.bind(2, QStringLiteral("old-%1").arg(i));
                st.step();
                st.reset();
            }
            st.bind(1, QString::fromLatin1(kSentinel));
            st.bind(2, QStringLiteral("old-sentinel"));
            st.step();
            tx.commit();
        }
        QProcess init;
        init.setProcessChannelMode(QProcess::ForwardedChannels);
        init.start(QStringLiteral(ORVANE_BIN_DIR "/orvane-import"),
                   {QStringLiteral("--folder"), m_stations[0].folder(),
                    QStringLiteral("--init-shared"), m_uri});
        ASSERT_TRUE(init.waitForFinished(-1));
        ASSERT_EQ(init.exitCode(), 0) << "orvane-import --init-shared failed";
    }

    // The import file: a new value, a deletion or an added entry for each entry, and the
    // sentinel's new value last.
    QString writeImportFile(qint64 lines) {
        const QString path = m_stations[0].folder() + QStringLiteral("/items.csv");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray chunk;
        for (qint64 i = 0; i < lines; ++i) {
            switch (changeOf(i)) {
            case Change::Update:
                chunk += "new-" + QByteArray::number(i) + ',' + key(i) + ",item\r\n";
                break;
            case Change::Delete:
                chunk += key(i) + ',' + key(i) + "\r\n";
                break;
            case Change::Add:
                chunk += "added-" + QByteArray::number(i) + ',' + addedKey(i) + ",item\r\n";
                break;
            }
            if (chunk.size() > (1 << 20)) {
                f.write(chunk);
                chunk.clear();
            }
        }
        chunk += "new-sentinel," + kSentinel + "\r\n";
        f.write(chunk);
        return path;
    }

    // Scans every probe at both stations: each must type the value from before or from
    // after the commit and be acknowledged. Stops at the first scan that is not (false).
    struct Probe {
        QByteArray scan;
        QByteArray before; // typed while the import has not committed
        QByteArray after;  // typed once it has
    };
    bool scanAtBothStations(const std::vector<Probe>& probes, bool committed) {
        for (int station = 0; station < 2; ++station) {
            for (const Probe& p : probes) {
                SCOPED_TRACE(QStringLiteral("station %1, scan %2, %3")
                                 .arg(station + 1)
                                 .arg(QString::fromLatin1(p.scan))
                                 .arg(committed ? QStringLiteral("after the commit")
                                                : QStringLiteral("before the commit"))
                                 .toStdString());
                bool acknowledged = false;
                const std::string typed =
                    m_stations[station].scan(p.scan, &acknowledged).toStdString();
                const std::string expected = (committed ? p.after : p.before).toStdString();
                EXPECT_EQ(typed, expected);
                EXPECT_TRUE(acknowledged);
                if (typed != expected || !acknowledged) {
                    return false;
                }
            }
        }
        return true;
    }

    // The server process of the import while it waits for the test's lock; 0 when none does.
    QString waitingImport(Session& holder) {
        return holder.value(QStringLiteral("SELECT l.pid FROM pg_locks l JOIN pg_stat_activity "
                                           "a ON a.pid = l.pid WHERE l.locktype = 'advisory' "
                                           "AND l.objid = %1 AND NOT l.granted AND a.query ILIKE "
                                           "'COMMIT%'")
                                .arg(kHoldKey));
    }

    QString m_uri;
    Station m_stations[2];
    QProcess m_import;
};

TEST_F(SharedScanningEndToEnd, StationsScanWhileAnImportIsInFlightAndSeeItOnlyOnceCommitted) {
    const qint64 lines = importLines();
    fillAndInitServer(lines);
    for (Station& s : m_stations) {
        QString error;
        ASSERT_TRUE(s.start(&error)) << error.toStdString();
    }

    // Entries the file updates, deletes, leaves alone and adds (the first and the last of
    // the file among them), in any letter case; a scan not in the table types as it came.
    std::vector<Probe> probes;
    const auto probe = [&](qint64 i, bool lowerCase) {
        QByteArray scan = key(i);
        if (lowerCase) {
            scan = scan.toLower();
        }
        const QByteArray old = "old-" + QByteArray::number(i);
        switch (changeOf(i)) {
        case Change::Update:
            probes.push_back({scan, old, "new-" + QByteArray::number(i)});
            break;
        case Change::Delete:
            probes.push_back({scan, old, scan});
            break;
        case Change::Add:
            probes.push_back({scan, old, old});
            probes.push_back({addedKey(i), addedKey(i), "added-" + QByteArray::number(i)});
            break;
        }
    };
    probe(0, false);
    probe(1, true);
    probe(3, false);
    probe(7, true);
    probe(lines / 2 + 3, false);
    probe(lines - 1, false);
    probes.push_back({kSentinel, "old-sentinel", "new-sentinel"});
    ASSERT_TRUE(scanAtBothStations(probes, false));

    // The trigger that holds the import in its COMMIT, with no lock timeout of its own.
    Session holder(m_uri);
    ASSERT_TRUE(holder.ok()) << holder.error().toStdString();
    ASSERT_TRUE(holder.exec(
        QStringLiteral(
            "CREATE FUNCTION test_hold_commit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "PERFORM set_config('lock_timeout', '0', true); "
            "PERFORM pg_advisory_xact_lock_shared(%1); RETURN NULL; END $$")
            .arg(kHoldKey)))
        << holder.error().toStdString();
    ASSERT_TRUE(holder.exec(
        QStringLiteral("CREATE CONSTRAINT TRIGGER test_hold_commit AFTER INSERT OR UPDATE ON "
                       "\"tblScanReturn\" DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN "
                       "(NEW.\"ScanValue\" = '%1') EXECUTE FUNCTION test_hold_commit()")
            .arg(QString::fromLatin1(kSentinel))))
        << holder.error().toStdString();
    ASSERT_EQ(holder.value(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kHoldKey)), QString())
        << holder.error().toStdString();

    const QString file = writeImportFile(lines);
    QElapsedTimer importClock;
    importClock.start();
    m_import.setProcessChannelMode(QProcess::SeparateChannels);
    m_import.start(QStringLiteral(ORVANE_BIN_DIR "/orvane-import"),
                   {QStringLiteral("--folder"), m_stations[0].folder(), file});
    ASSERT_TRUE(m_import.waitForStarted(10000));

    // Scanning goes on while the import reads and writes; until it commits, every scan
    // types the old value.
    int roundsWhileWriting = 0;
    QString importPid;
    while ((importPid = waitingImport(holder)).isEmpty()) {
        ASSERT_EQ(m_import.state(), QProcess::Running)
            << "the import ended before its commit: "
            << m_import.readAllStandardError().toStdString();
        ASSERT_TRUE(scanAtBothStations(probes, false));
        ++roundsWhileWriting;
    }
    // Now it has written everything and waits in its COMMIT, holding its locks: both
    // stations translate at once and from the old table.
    EXPECT_TRUE(scanAtBothStations(probes, false));
    // Nobody but the import waits for a lock on the server.
    EXPECT_EQ(holder.value(QStringLiteral("SELECT string_agg(DISTINCT pid::text, ',') FROM "
                                          "pg_locks WHERE NOT granted")),
              importPid);
    EXPECT_EQ(m_import.state(), QProcess::Running);

    ASSERT_TRUE(holder.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kHoldKey)));
    ASSERT_TRUE(m_import.waitForFinished(-1));
    const qint64 importMs = importClock.elapsed();
    EXPECT_EQ(m_import.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_import.exitCode(), 0) << m_import.readAllStandardError().toStdString();
    qint64 updated = 1; // the sentinel
    qint64 deleted = 0;
    qint64 added = 0;
    for (qint64 i = 0; i < lines; ++i) {
        switch (changeOf(i)) {
        case Change::Update:
            ++updated;
            break;
        case Change::Delete:
            ++deleted;
            break;
        case Change::Add:
            ++added;
            break;
        }
    }
    EXPECT_EQ(m_import.readAllStandardOutput(),
              QStringLiteral("added %1, updated %2, deleted %3, rejected 0, excluded 0\n")
                  .arg(added)
                  .arg(updated)
                  .arg(deleted)
                  .toUtf8());

    // Committed: both stations type the new values.
    EXPECT_TRUE(scanAtBothStations(probes, true));
    EXPECT_EQ(holder.value(QStringLiteral("SELECT count(*) FROM \"tblScanReturn\"")),
              QString::number(lines + 1 - deleted + added));
    for (Station& s : m_stations) {
        EXPECT_TRUE(s.running());
        EXPECT_FALSE(s.showsAMessage());
    }
    std::printf("[ info ] %lld lines imported in %lld ms while %d scan rounds ran\n",
                static_cast<long long>(lines), static_cast<long long>(importMs),
                roundsWhileWriting);
}

} // namespace

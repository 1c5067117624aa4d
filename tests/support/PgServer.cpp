// initdb, pg_ctl and a pgpass file in a temporary folder; as root, the tools run as nobody.
#include "PgServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds a socket to port 0, so that the kernel picks a free port, reads the number back and closes
// the socket. Nothing holds the port after that, so another process may take it before the server
// does. Returns 0 on failure.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

// What shared() remembers between calls: `tried` limits the look for a fixture cluster to the
// first call, and a non-empty `error` keeps later calls from starting a cluster again.
struct SharedHolder {
    std::unique_ptr<PgServer> server;
    bool tried = false;
    QString error;
};

SharedHolder& holder() {
    static SharedHolder h;
    return h;
}

} // namespace

PgServer::~PgServer() {
    // The stop belongs here and not in the base destructor, where a virtual call would no longer
    // reach this class's shutdown().
    if (!m_leaveRunning) {
        stop();
    }
}

bool PgServer::save(const QString& stateFile, QString* error) {
    QFile f(stateFile);
    if (!isRunning() || !f.open(QIODevice::WriteOnly)) {
        if (error != nullptr) {
            *error = QStringLiteral("cannot write ") + stateFile;
        }
        return false;
    }
    // Folder, port and password, one per line in the order attach() reads them. The password is
    // why the permissions are narrowed to the owner.
    f.write(QStringLiteral("%1\n%2\n%3\n").arg(folder()).arg(m_port).arg(m_password).toUtf8());
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    m_leaveRunning = true;
    return true;
}

std::unique_ptr<PgServer> PgServer::attach(const QString& stateFile, QString* error) {
    QFile f(stateFile);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error != nullptr) {
            *error = QStringLiteral("no cluster state in ") + stateFile;
        }
        return nullptr;
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // The saved text ends in a newline, so a whole file splits into four parts, the last one
    // empty; fewer than three means it was cut short. A missing pgpass file is taken as a sign
    // that the cluster folder was removed.
    if (lines.size() < 3 || !QFile::exists(lines[0] + QStringLiteral("/pgpass"))) {
        if (error != nullptr) {
            *error = QStringLiteral("the cluster of ") + stateFile + QStringLiteral(" is gone");
        }
        return nullptr;
    }
    auto s = std::make_unique<PgServer>();
    s->adoptFolder(lines[0]);
    s->m_port = lines[1].toInt();
    s->m_password = lines[2];
    qputenv("PGPASSFILE", QFile::encodeName(lines[0] + QStringLiteral("/pgpass")));
    return s;
}

QString PgServer::binDir() {
    const QDir base(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // By number, highest first: sorted as text, "9" would rank above "16". A name that is no whole
    // number, such as "9.6", counts as 0 and goes to the end.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = base.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/pg_ctl"))) {
            return bin;
        }
    }
    return {};
}

PgServer* PgServer::shared() {
    SharedHolder& h = holder();
    if (!h.tried) {
        h.tried = true;
        // The cluster of the CTest fixture when it runs; else one of this program's own.
        QString state = qEnvironmentVariable("ORVANE_PG_CLUSTER");
        if (state.isEmpty()) {
            state = QStringLiteral(ORVANE_PG_CLUSTER_STATE);
        }
        h.server = attach(state);
        if (h.server) {
            // Set before the trial query, so that dropping the object, now or at exit, does not
            // stop a cluster that belongs to the fixture.
            h.server->leaveRunning();
            if (!h.server->exec(QStringLiteral("postgres"), QStringLiteral("SELECT 1"))) {
                h.server.reset(); // a state file left by a run that was cut short
            }
        }
    }
    // attach() was called without an error pointer, so a missing fixture cluster leaves h.error
    // empty and a cluster of this program's own is started.
    if (!h.server && h.error.isEmpty()) {
        auto s = std::make_unique<PgServer>();
        if (s->start(&h.error)) {
            h.server = std::move(s);
            // Stopped when the test program ends, even when a test fails.
            std::atexit([] { holder().server.reset(); });
        }
    }
    if (!h.server) {
        ADD_FAILURE() << "PostgreSQL test cluster: " << h.error.toStdString();
    }
    return h.server.get();
}

bool PgServer::runTool(const QString& tool, const QStringList& args, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(folder());
    QString program = binDir() + u'/' + tool;
    QStringList full = args;
    runAsUnprivileged(&program, &full);
    p.start(program, full);
    // A tool that hangs counts as failed after 60 seconds. The output is collected on failure too,
    // as callers put it into their error text.
    const bool ok =
        p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output != nullptr) {
        *output = QString::fromLocal8Bit(p.readAll());
    }
    return ok;
}

bool PgServer::launch(QString* why) {
    if (binDir().isEmpty()) {
        *why = QStringLiteral("initdb and pg_ctl not found under /usr/lib/postgresql "
                              "(scripts/install-deps.sh installs them)");
        return false;
    }
    // The server runs as the unprivileged user under root; its tools write here.
    if (!handToUnprivileged(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther | QFile::WriteOther)) {
        *why = QStringLiteral("cannot hand the cluster folder to the user nobody");
        return false;
    }
    // A 64-bit number in base 36 is digits and letters only, so the password holds no colon or
    // backslash, which a pgpass line would need escaped.
    m_password = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    const QString pwFile = filePath(QStringLiteral("pw"));
    {
        QFile f(pwFile);
        if (!f.open(QIODevice::WriteOnly)) {
            *why = QStringLiteral("cannot write the password file");
            return false;
        }
        f.write(m_password.toUtf8() + '\n');
    }
    // initdb may run as another user than the one who wrote the file, so others may read it until
    // it is removed after initdb.
    QFile::setPermissions(pwFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QString out;
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), filePath(QStringLiteral("data")), QStringLiteral("-U"),
                  user(), QStringLiteral("--pwfile=") + pwFile, QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync"),
                  QStringLiteral("--auth-local=trust"),
                  QStringLiteral("--auth-host=scram-sha-256")},
                 &out)) {
        *why = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    QFile::remove(pwFile);
    // The pgpass file that every client of this test program (and its children) reads.
    const QString pgpass = filePath(QStringLiteral("pgpass"));
    {
        QFile f(pgpass);
        if (!f.open(QIODevice::WriteOnly)) {
            *why = QStringLiteral("cannot write the pgpass file");
            return false;
        }
        // The wildcards stand for host, port and database: startServer() has not chosen the port
        // yet, and may have to choose again.
        f.write(QStringLiteral("*:*:*:%1:%2\n").arg(user(), m_password).toUtf8());
    }
    // libpq ignores a pgpass file that group or others can access, and the TCP logins would then
    // fail for want of a password.
    QFile::setPermissions(pgpass, QFile::ReadOwner | QFile::WriteOwner);
    qputenv("PGPASSFILE", QFile::encodeName(pgpass));
    return startServer(why);
}

bool PgServer::startServer(QString* error) {
    QString out;
    // Each attempt takes a new port, since the last one may have been lost to another process
    // between the choice and the start. `out` ends up with the output of the last attempt.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freeLoopbackPort();
        const QString options =
            QStringLiteral("-h 127.0.0.1 -p %1 -k %2 -F -c fsync=off").arg(m_port).arg(folder());
        if (runTool(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), filePath(QStringLiteral("data")), QStringLiteral("-o"),
                     options, QStringLiteral("-l"), filePath(QStringLiteral("log")),
                     QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                     QStringLiteral("start")},
                    &out)) {
            return true;
        }
    }
    // 0 makes isRunning() false and keeps shutdown() from calling pg_ctl for a server that never
    // started.
    m_port = 0;
    *error = QStringLiteral("pg_ctl start failed: ") + out;
    return false;
}

void PgServer::shutdown() {
    if (m_port != 0 && !folder().isEmpty()) {
        runTool(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), filePath(QStringLiteral("data")), QStringLiteral("-m"),
                 QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
                nullptr);
    }
    m_port = 0;
}

bool PgServer::kill() {
    if (m_port == 0) {
        return false;
    }
    // The same stop as in shutdown(), but m_port is kept, because restart() needs it.
    const bool ok =
        runTool(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), filePath(QStringLiteral("data")), QStringLiteral("-m"),
                 QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
                nullptr);
    return ok;
}

bool PgServer::restart(QString* error) {
    // The old port and not a new free one, so that URIs given out before kill() work again.
    const int port = m_port;
    QString out;
    const QString options =
        QStringLiteral("-h 127.0.0.1 -p %1 -k %2 -F -c fsync=off").arg(port).arg(folder());
    if (!runTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), filePath(QStringLiteral("data")), QStringLiteral("-o"),
                  options, QStringLiteral("-l"), filePath(QStringLiteral("log")),
                  QStringLiteral("-w"), QStringLiteral("start")},
                 &out)) {
        if (error != nullptr) {
            *error = out;
        }
        return false;
    }
    return true;
}

QString PgServer::uri(const QString& db) const {
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(user()).arg(m_port).arg(db);
}

bool PgServer::exec(const QString& db, const QString& sql, QString* error) {
    PGconn* c = PQconnectdb(uri(db).toUtf8().constData());
    // Drops notices, which libpq would print to stderr, such as the one DROP DATABASE IF EXISTS
    // gives for a missing database.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(c, sql.toUtf8().constData());
        const ExecStatusType st = PQresultStatus(r);
        ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
        PQclear(r);
    }
    // The text belongs to the connection, so it is copied before PQfinish(), which is due after a
    // failed connect as well.
    if (!ok && error != nullptr) {
        *error = QString::fromUtf8(PQerrorMessage(c));
    }
    PQfinish(c);
    return ok;
}

QString PgServer::createDatabase(const QString& name, QString* error) {
    // Two calls, as neither statement may run in a transaction block, and several statements in
    // one PQexec() form one. They go through the database `postgres` because a session cannot drop
    // the database it is connected to.
    if (!exec(QStringLiteral("postgres"),
              QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(name), error) ||
        !exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name),
              error)) {
        return {};
    }
    return uri(name);
}

bool PgServer::endConnectionsOf(const QString& application, QString* error) {
    // Covers connections to all databases of the cluster. No match is a success too, as the query
    // then just returns no rows.
    return exec(QStringLiteral("postgres"),
                QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                               "application_name = '%1'")
                    .arg(application),
                error);
}

// A throwaway PostgreSQL cluster for tests: initdb into a temporary folder, a server on a
// free loopback port, stopped and removed with the object. Run as root (CI containers), the
// cluster belongs to the unprivileged user "nobody", as the server refuses to run as root.
// Logins over TCP need the cluster's password, which the tests find through a pgpass file.
#pragma once

#include "ChildServer.h"

#include <QString>
#include <memory>

class PgServer : public ChildServer {
public:
    PgServer() : ChildServer(QStringLiteral("pg")) {}
    ~PgServer() override;

    // The one cluster of this test program, started on first use and stopped when the
    // program ends. Fails the calling test (ADD_FAILURE) and returns nullptr when it cannot
    // start: a missing server is a broken machine, not a reason to skip.
    static PgServer* shared();

    bool isRunning() const override { return m_port != 0; }

    int port() const { return m_port; }
    static QString user() { return QStringLiteral("orvane"); }
    // The password of user(); written to the pgpass file that PGPASSFILE names while the
    // cluster runs, never put into a URI.
    QString password() const { return m_password; }
    // A new, empty database; returns its URI (no password in it). Empty on failure.
    QString createDatabase(const QString& name, QString* error = nullptr);
    // Runs one SQL command as the cluster's owner in database `db`; false with *error on
    // failure.
    bool exec(const QString& db, const QString& sql, QString* error = nullptr);
    QString uri(const QString& db) const;
    // Ends the connections of the program `application` as an administrator would; false
    // with *error when that fails.
    bool endConnectionsOf(const QString& application, QString* error = nullptr);

    // Stops the server at once (as a crash or a pulled cable would) and starts it again.
    bool kill();
    bool restart(QString* error = nullptr);

    static QString binDir(); // the folder of initdb and pg_ctl; empty when not installed

    // A cluster shared by several test programs (a CTest fixture): `save` writes where it
    // runs and leaves it running when this object ends; `attach` takes one over from such
    // a file (it is stopped by whoever calls stop() on it). shared() attaches to the
    // fixture's cluster (ORVANE_PG_CLUSTER, else the build's state file) when it runs.
    bool save(const QString& stateFile, QString* error = nullptr);
    static std::unique_ptr<PgServer> attach(const QString& stateFile, QString* error = nullptr);
    void leaveRunning() { m_leaveRunning = true; }

protected:
    bool launch(QString* why) override;
    void shutdown() override;
    QString logFile() const override { return filePath(QStringLiteral("log")); }

private:
    bool runTool(const QString& tool, const QStringList& args, QString* output);
    bool startServer(QString* error);

    bool m_leaveRunning = false;
    QString m_password;
    int m_port = 0;
};

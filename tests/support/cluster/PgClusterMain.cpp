// Starts or stops the PostgreSQL cluster that the server tests of one CTest run share:
//   orvane-pg-cluster start STATEFILE | stop STATEFILE
#include "PgServer.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != u"start" && args[1] != u"stop")) {
        std::fprintf(stderr, "usage: orvane-pg-cluster start|stop STATEFILE\n");
        return 2;
    }
    const QString state = args[2];
    QString error;
    if (args[1] == u"start") {
        if (auto old = PgServer::attach(state)) {
            old->stop(); // left over from a run that was cut short
        }
        PgServer server;
        if (!server.start(&error) || !server.save(state, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    if (auto server = PgServer::attach(state, &error)) {
        server->stop();
    }
    QFile::remove(state);
    return 0;
}

// Connections for many short reads of one database, such as a grid's pages, that hold no
// statement, transaction or lock between reads, so that another program or PC may write
// meanwhile. On a file each read opens its own connection and closes it again; on a
// server, where a login costs far more than opening a file, one idle connection is kept,
// outside any transaction, for the reads.
#pragma once

#include "core/AppError.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class ReadConnection {
public:
    static constexpr int kReconnectWaitMs = 3000;

    explicit ReadConnection(QString path);
    ~ReadConnection();
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;

    const QString& path() const { return m_path; }

    // Runs one read, `read(Database&)`: on a file on a connection of its own, closed
    // afterwards; on a server on the idle connection, opened when there is none. A
    // connection that failed is dropped, so that no transaction outlives a failed read; a
    // read on a kept connection that finds it lost (the server restarted) runs once more
    // on a new one.
    template <typename Read>
    auto run(Read&& read);
    // Runs one read on a connection of its own, closed afterwards, on either engine.
    template <typename Read>
    auto runApart(Read&& read);

    // How many connections have been opened or tried since this was made (tests).
    int connectionsOpened() const { return m_connections; }
    // How long a server that could not be reached is not tried again.
    void setReconnectWait(int ms) { m_reconnectWaitMs = ms; }

private:
    Database open();
    // The idle connection, opened when there is none; a server found unreachable a moment
    // ago fails again at once.
    Database& idle();

    QString m_path;
    bool m_server;
    std::unique_ptr<Database> m_idle;
    std::optional<AppError> m_unreachable; // the last failure to reach the server
    QElapsedTimer m_unreachableSince;
    int m_reconnectWaitMs = kReconnectWaitMs;
    int m_connections = 0;
};

template <typename Read>
auto ReadConnection::run(Read&& read) {
    if (!m_server) {
        return runApart(std::forward<Read>(read));
    }
    if (m_idle) {
        try {
            return read(*m_idle);
        } catch (const AppError& e) {
            m_idle.reset();
            if (e.number != ErrNo::kServerConnection) {
                throw;
            }
        } catch (...) {
            m_idle.reset();
            throw;
        }
    }
    Database& db = idle();
    try {
        return read(db);
    } catch (...) {
        m_idle.reset();
        throw;
    }
}

template <typename Read>
auto ReadConnection::runApart(Read&& read) {
    Database db = open();
    auto result = read(db);
    db.close();
    return result;
}

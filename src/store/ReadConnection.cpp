// Connections for short reads: one per read on a file, one kept on a server.
#include "store/ReadConnection.h"

ReadConnection::ReadConnection(QString path)
    : m_path(std::move(path)), m_server(Database::isServerUri(m_path)) {}

ReadConnection::~ReadConnection() = default;

Database ReadConnection::open() {
    ++m_connections;
    return Database::open(m_path);
}

Database& ReadConnection::idle() {
    // A server that cannot be reached may take seconds to say so, and a grid asks for every
    // cell it paints: until a while has passed, such a failure is given again at once
    // instead of being waited for again.
    if (m_unreachable && m_unreachableSince.elapsed() < m_reconnectWaitMs) {
        throw *m_unreachable;
    }
    try {
        m_idle = std::make_unique<Database>(open());
        m_unreachable.reset();
    } catch (const AppError& e) {
        if (e.number == ErrNo::kServerConnection) {
            m_unreachable = e;
            m_unreachableSince.start();
        }
        throw;
    }
    return *m_idle;
}

// The session sequence.
#include "mapping/quickbooks/QbSession.h"

#include "core/ErrorReport.h"

// Takes a transport through its call sequence and undoes it in reverse. The two flags record which
// steps succeeded; the constructor's handler, the destructor and finish() undo only those.
QbSession::QbSession(QbTransport& transport, const QString& appName, const QString& companyFile)
    : m_transport(transport) {
    try {
        m_transport.openConnection(QString(), appName);
        m_connected = true;
        m_transport.beginSession(QString(), kQbOpenModeDoNotCare);
        m_inSession = true;
        m_transport.endSession();
        m_inSession = false;
        m_transport.beginSession(companyFile, kQbOpenModeDoNotCare);
        m_inSession = true;
    } catch (...) {
        // The destructor does not run when a constructor throws, so the cleanup happens here. If
        // the second beginSession fails, m_inSession is already false and only the connection is
        // closed.
        if (m_inSession) {
            ignoringFailures([this] { m_transport.endSession(); });
        }
        if (m_connected) {
            ignoringFailures([this] { m_transport.closeConnection(); });
        }
        throw;
    }
}

QbSession::~QbSession() {
    if (m_inSession) {
        ignoringFailures([this] { m_transport.endSession(); });
    }
    if (m_connected) {
        ignoringFailures([this] { m_transport.closeConnection(); });
    }
}

std::unique_ptr<QIODevice> QbSession::doRequests(const QbRequestSet& set) {
    return m_transport.doRequests(qbxmlRequestText(set));
}

void QbSession::finish() {
    if (m_inSession) {
        // Cleared before the call: if endSession throws, the destructor does not repeat it but
        // still closes the connection.
        m_inSession = false;
        m_transport.endSession();
    }
    if (m_connected) {
        m_connected = false;
        m_transport.closeConnection();
    }
}

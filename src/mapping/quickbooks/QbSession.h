// One conversation with QuickBooks, in the order the SDK requires: open the connection,
// begin and end a session on the file open in QuickBooks, begin the session on the company
// file; then the requests; then end the session and close the connection. Nothing of it
// outlives the object: a session left by an error is ended and closed on destruction.
#pragma once

#include "mapping/quickbooks/QbTransport.h"
#include "mapping/quickbooks/QbxmlRequest.h"

#include <QIODevice>
#include <QString>

#include <memory>

class QbSession {
public:
    // Opens the connection under `appName` (with an empty application identifier) and begins
    // the session on `companyFile`. Throws what the transport throws; what was opened is
    // closed again first.
    QbSession(QbTransport& transport, const QString& appName, const QString& companyFile);
    ~QbSession();

    QbSession(const QbSession&) = delete;
    QbSession& operator=(const QbSession&) = delete;

    std::unique_ptr<QIODevice> doRequests(const QbRequestSet& set);
    // Ends the session and closes the connection.
    void finish();

private:
    QbTransport& m_transport;
    bool m_connected = false;
    bool m_inSession = false;
};

// The live QuickBooks connection: the SDK's session manager (Windows), behind the transport
// the item reader uses. Where the SDK cannot run, opening the connection fails with a
// message that says so and names the saved company document as the way instead.
#pragma once

#include "mapping/quickbooks/QbTransport.h"

#include <memory>

class QbComSession;

class QbComTransport : public QbTransport {
public:
    explicit QbComTransport(bool newerSdk);
    ~QbComTransport() override;

    void openConnection(const QString& appId, const QString& appName) override;
    void beginSession(const QString& companyFile, int openMode) override;
    void endSession() override;
    std::unique_ptr<QIODevice> doRequests(const QString& requestXml) override;
    void closeConnection() override;

private:
    QbComSession& session();

    bool m_newerSdk;
    std::unique_ptr<QbComSession> m_session;
};

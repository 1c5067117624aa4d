// QuickBooks answered from a saved company document: a qbXML file holding the company's
// answers to the item query and the custom field definition query (as the SDK's own test
// tools save them). Each request is answered from the document, as the accounting program
// would answer it; a request the document holds no answer for finds nothing.
#pragma once

#include "mapping/quickbooks/QbTransport.h"

#include <QString>

class QbDocumentTransport : public QbTransport {
public:
    explicit QbDocumentTransport(QString documentPath);

    void openConnection(const QString& appId, const QString& appName) override;
    void beginSession(const QString& companyFile, int openMode) override;
    void endSession() override;
    std::unique_ptr<QIODevice> doRequests(const QString& requestXml) override;
    void closeConnection() override;

private:
    QString m_path;
    bool m_connected = false;
    bool m_inSession = false;
};

// The ending of a saved company document (".qbxml").
inline constexpr const char* kQbDocumentSuffix = ".qbxml";

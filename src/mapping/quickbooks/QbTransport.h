// How the item reader reaches QuickBooks: the session manager's calls, whatever carries
// them (the SDK's COM library on Windows, a saved company document anywhere, a fake in
// tests). Every failure throws AppError ErrNo::kQuickBooks with a description for the user.
#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

class QbTransport {
public:
    virtual ~QbTransport() = default;

    virtual void openConnection(const QString& appId, const QString& appName) = 0;
    // An empty company file means the file open in QuickBooks.
    virtual void beginSession(const QString& companyFile, int openMode) = 0;
    virtual void endSession() = 0;
    // Sends one request set (qbXML text); the answer is read from the device returned,
    // open for reading and able to seek back to its start.
    virtual std::unique_ptr<QIODevice> doRequests(const QString& requestXml) = 0;
    virtual void closeConnection() = 0;
};

// The open mode the reader asks for: whatever mode the company file is open in.
constexpr int kQbOpenModeDoNotCare = 2;

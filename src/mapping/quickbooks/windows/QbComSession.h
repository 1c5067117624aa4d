// The QuickBooks SDK's session manager on Windows, reached through COM late binding: the
// older or the newer generation of the SDK by its class, the session calls, and requests
// passed as qbXML text with the answer returned as qbXML text. Plain Win32 and standard
// C++ (UTF-8 strings), so that it builds with the mingw-w64 cross compiler as well.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

// A failure of the SDK or of COM; what() describes it for the user (UTF-8).
class QbComError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QbComSession {
public:
    // Creates the session manager of the older SDK ({4877276C-A727-486D-B201-F096035CA4DF})
    // or of the newer one ({BF97F9A2-A475-4F26-9B5B-3A14F02D9824}). Throws QbComError when
    // the SDK is not installed.
    explicit QbComSession(bool newerSdk);
    ~QbComSession();
    QbComSession(const QbComSession&) = delete;
    QbComSession& operator=(const QbComSession&) = delete;

    void openConnection(const std::string& appId, const std::string& appName);
    void beginSession(const std::string& companyFile, int openMode);
    void endSession();
    // Sends a request set as qbXML text; returns the response set as qbXML text.
    std::string doRequests(const std::string& requestXml);
    void closeConnection();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The class identifiers of the two generations.
inline constexpr const wchar_t* kQbSessionManagerOlder = L"{4877276C-A727-486D-B201-F096035CA4DF}";
inline constexpr const wchar_t* kQbSessionManagerNewer = L"{BF97F9A2-A475-4F26-9B5B-3A14F02D9824}";

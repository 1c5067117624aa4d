// SDK failures become the program's own errors; the answer text is handed to the reader as
// UTF-8 with a declaration that says so.
#include "mapping/quickbooks/QbComTransport.h"

#include "core/AppError.h"
#include "mapping/quickbooks/windows/QbComSession.h"

#include <QBuffer>

namespace {

template <typename F>
auto translated(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const QbComError& e) {
        throw AppError(ErrNo::kQuickBooks, QString::fromUtf8(e.what()));
    }
}

} // namespace

QbComTransport::QbComTransport(bool newerSdk) : m_newerSdk(newerSdk) {}

QbComTransport::~QbComTransport() = default;

QbComSession& QbComTransport::session() {
    if (!m_session) {
        m_session = translated([this] { return std::make_unique<QbComSession>(m_newerSdk); });
    }
    return *m_session;
}

void QbComTransport::openConnection(const QString& appId, const QString& appName) {
    QbComSession& s = session();
    translated([&] { s.openConnection(appId.toStdString(), appName.toStdString()); });
}

void QbComTransport::beginSession(const QString& companyFile, int openMode) {
    QbComSession& s = session();
    translated([&] { s.beginSession(companyFile.toStdString(), openMode); });
}

void QbComTransport::endSession() {
    QbComSession& s = session();
    translated([&] { s.endSession(); });
}

std::unique_ptr<QIODevice> QbComTransport::doRequests(const QString& requestXml) {
    QbComSession& s = session();
    QByteArray answer = translated(
        [&] { return QByteArray::fromStdString(s.doRequests(requestXml.toStdString())); });
    // The text is UTF-8 now, whatever its declaration said before it became a string.
    if (answer.startsWith("<?xml")) {
        const qsizetype end = answer.indexOf("?>");
        if (end > 0) {
            answer.replace(0, end + 2, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        }
    }
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(answer);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

void QbComTransport::closeConnection() {
    QbComSession& s = session();
    translated([&] { s.closeConnection(); });
}

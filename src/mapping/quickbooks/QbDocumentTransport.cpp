// The saved company document as a QuickBooks stand-in.
#include "mapping/quickbooks/QbDocumentTransport.h"

#include "core/AppError.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

// Serves the transport calls from a file on disk, with two flags standing in for the connection
// and the session. openConnection has to come before beginSession and beginSession before
// doRequests, or the later call throws kQuickBooks. doRequests opens the path given to the
// constructor unless beginSession has replaced it.
QbDocumentTransport::QbDocumentTransport(QString documentPath) : m_path(std::move(documentPath)) {}

void QbDocumentTransport::openConnection(const QString&, const QString&) {
    m_connected = true;
}

void QbDocumentTransport::beginSession(const QString& companyFile, int) {
    if (!m_connected) {
        throw AppError(ErrNo::kQuickBooks, QStringLiteral("No connection to QuickBooks is open."));
    }
    // An empty name means the company that is open: the document itself.
    if (!companyFile.isEmpty()) {
        // Checked before anything changes, so a refused name leaves the path and the session flag
        // as they were.
        const QFileInfo info(companyFile);
        if (!info.isFile()) {
            throw AppError(ErrNo::kQuickBooks,
                           QStringLiteral("The company document %1 does not exist or is not a "
                                          "file.")
                               .arg(companyFile));
        }
        // The new path stays after the session ends: a later beginSession with an empty name reads
        // this file, not the constructor's.
        m_path = companyFile;
    }
    m_inSession = true;
}

void QbDocumentTransport::endSession() {
    m_inSession = false;
}

// The request text is ignored: the whole document comes back, and the caller picks out the
// response it wants. Each call opens its own QFile, owned by the caller, so reading starts at the
// beginning every time.
std::unique_ptr<QIODevice> QbDocumentTransport::doRequests(const QString&) {
    if (!m_inSession) {
        throw AppError(ErrNo::kQuickBooks,
                       QStringLiteral("No QuickBooks session is open for the request."));
    }
    auto file = std::make_unique<QFile>(m_path);
    if (!file->open(QIODevice::ReadOnly)) {
        throw AppError(ErrNo::kQuickBooks, QStringLiteral("The company document %1 cannot be "
                                                          "read: %2")
                                               .arg(m_path, file->errorString()));
    }
    // A sequential device cannot seek back to its start, which QbTransport promises for the
    // returned device.
    if (file->isSequential()) {
        throw AppError(ErrNo::kQuickBooks,
                       QStringLiteral("The company document %1 is not a file that can be read "
                                      "twice (a pipe or a device).")
                           .arg(m_path));
    }
    return file;
}

void QbDocumentTransport::closeConnection() {
    m_inSession = false;
    m_connected = false;
}

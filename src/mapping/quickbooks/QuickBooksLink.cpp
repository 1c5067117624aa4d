// The QuickBooks link record, the reader's operations and the reader in use.
#include "mapping/quickbooks/QuickBooksLink.h"

#include "core/AppError.h"
#include "mapping/quickbooks/QbComTransport.h"
#include "mapping/quickbooks/QbDocumentTransport.h"

namespace {

// A connection that cannot be opened: the program was started without the QuickBooks link.
class MissingLinkTransport final : public QbTransport {
public:
    void openConnection(const QString&, const QString&) override { refuse(); }
    void beginSession(const QString&, int) override { refuse(); }
    // Ending the session and closing the connection do nothing, so tidying up after a refused call
    // raises no second error.
    void endSession() override {}
    std::unique_ptr<QIODevice> doRequests(const QString&) override { refuse(); }
    void closeConnection() override {}

private:
    // Marked noreturn so that doRequests, which has a return type, may end in this call without
    // returning a value.
    [[noreturn]] static void refuse() {
        throw AppError(ErrNo::kQuickBooks, quickBooksLinkMissingText());
    }
};

class MissingQuickBooksReader final : public QuickBooksReader {
public:
    std::unique_ptr<QbTransport> connect(const QuickBooksLinkRecord&) override {
        return std::make_unique<MissingLinkTransport>();
    }
};

// The reader is built on the first call, so it does not depend on the order in which other statics
// start. The reference lets setQuickBooksReader replace it in place.
std::unique_ptr<QuickBooksReader>& installed() {
    static std::unique_ptr<QuickBooksReader> reader;
    return reader;
}

} // namespace

QuickBooksLinkRecord& quickBooksLink() {
    static QuickBooksLinkRecord link;
    return link;
}

bool isQbCompanyDocument(const QString& source) {
    const QLatin1String suffix(kQbDocumentSuffix);
    // The suffix alone is not enough: ".qbxml" is refused, while "a.QBXML" passes, since only the
    // last six characters are lowered and compared.
    return source.size() > suffix.size() && source.right(suffix.size()).toLower() == suffix;
}

QbLinkParams QuickBooksReader::linkParams(const QuickBooksLinkRecord& link,
                                          const QString& appName) {
    return QbLinkParams{.companyFile = link.CompanyFile,
                        .country = link.Country,
                        .useSdk7 = link.UseSdk7,
                        .appName = appName};
}

std::optional<QString> QuickBooksReader::GetCustomFieldNames(const QuickBooksLinkRecord& link,
                                                             const QString& appName,
                                                             QStringList& names) {
    // The transport lives for this one call and is destroyed on return or throw. Names go straight
    // into the caller's list, which is how those found before an error survive.
    const std::unique_ptr<QbTransport> transport = connect(link);
    return fetchCustomFieldNames(*transport, linkParams(link, appName), names);
}

QbReadResult QuickBooksReader::ReadQuickBooksItems(const QuickBooksLinkRecord& link,
                                                   const QString& appName,
                                                   const QbReadRequest& request,
                                                   const ProgressCallback& progress) {
    const std::unique_ptr<QbTransport> transport = connect(link);
    // The leading :: picks the free function; without it the name would find this member, whose
    // parameters differ.
    return ::ReadQuickBooksItems(*transport, linkParams(link, appName), request, progress);
}

std::unique_ptr<QbTransport> QbxmlQuickBooksReader::connect(const QuickBooksLinkRecord& link) {
    // The suffix is tested first, so UseSdk7 plays no part in choosing the transport for a saved
    // document.
    if (isQbCompanyDocument(link.CompanyFile)) {
        return std::make_unique<QbDocumentTransport>(link.CompanyFile);
    }
    return std::make_unique<QbComTransport>(link.UseSdk7);
}

QuickBooksReader& quickBooksReader() {
    // Static, so the returned reference stays valid. A reference to an installed reader lasts only
    // as long as its owner keeps it.
    static MissingQuickBooksReader missing;
    if (installed()) {
        return *installed();
    }
    return missing;
}

std::unique_ptr<QuickBooksReader> setQuickBooksReader(std::unique_ptr<QuickBooksReader> reader) {
    // The old reader is moved out before the new one goes in. A caller that ignores the result
    // destroys it, and references taken from quickBooksReader() go with it.
    std::unique_ptr<QuickBooksReader> previous = std::move(installed());
    installed() = std::move(reader);
    return previous;
}

QString quickBooksLinkMissingText() {
    return QStringLiteral("This program was started without its link to QuickBooks, so it "
                          "cannot read QuickBooks company files. Export the item list from "
                          "QuickBooks as an IIF file (File > Utilities > Export > Lists to IIF "
                          "Files) and choose that file instead.");
}

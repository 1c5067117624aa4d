// The link to a QuickBooks company: which company, edition and SDK generation the mapping
// window chose, and the reader that lists the company's item fields and reads its items.
// The reader reaches the company through a connection it opens for every call (a saved
// company document, or the SDK's session manager); the program installs the reader that
// talks to QuickBooks at start-up, and until then the stand-in below refuses every call
// with a plain word instead of a made-up result.
//
// The operations prompt nothing and may run on any thread: the mapping window runs them on
// its work thread and shows their outcome, orvane-import prints it.
#pragma once

#include "import/ImportEngine.h"
#include "mapping/quickbooks/QbTransport.h"
#include "mapping/quickbooks/QuickBooksItems.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What the mapping window sets before it asks the reader anything.
struct QuickBooksLinkRecord {
    QString CompanyFile; // the trimmed Source path, empty for other source kinds
    QString Country;     // the accounting system's country edition ("US", "CA", "UK")
    bool UseSdk7 = false;
};

QuickBooksLinkRecord& quickBooksLink();

// Whether a source names a saved company document: more than six characters ending in
// ".qbxml" (any letter case).
bool isQbCompanyDocument(const QString& source);

class QuickBooksReader {
public:
    virtual ~QuickBooksReader() = default;

    // A connection to the company the link names, opened on first use by the thread that
    // uses it. Failures (no way to reach QuickBooks on this computer, a document that
    // cannot be read) are thrown when it is used, as AppError ErrNo::kQuickBooks.
    virtual std::unique_ptr<QbTransport> connect(const QuickBooksLinkRecord& link) = 0;

    // The custom item field names of the company: five places, or sixteen with
    // "ManufacturerPartNumber" first on the newer SDK path; places not filled stay empty.
    // `names` holds what was found so far also when this throws. Returns the text of the
    // box "Message from QuickBooks" when QuickBooks answered with a failure status.
    std::optional<QString> GetCustomFieldNames(const QuickBooksLinkRecord& link,
                                               const QString& appName, QStringList& names);
    // Reads the company's items into the translation table (request.update) or the local
    // preview table. A failure status is an outcome with its message and changes nothing;
    // an error throws and changes nothing.
    QbReadResult ReadQuickBooksItems(const QuickBooksLinkRecord& link, const QString& appName,
                                     const QbReadRequest& request,
                                     const ProgressCallback& progress = {});

    static QbLinkParams linkParams(const QuickBooksLinkRecord& link, const QString& appName);
};

// The reader that talks to QuickBooks: a saved company document (".qbxml") on every
// computer, the SDK's session manager through COM for a company file on Windows (elsewhere
// the connection says that it needs the SDK).
class QbxmlQuickBooksReader final : public QuickBooksReader {
public:
    std::unique_ptr<QbTransport> connect(const QuickBooksLinkRecord& link) override;
};

// The reader in use: the one installed, else the stand-in that reports the missing link.
QuickBooksReader& quickBooksReader();
// Installs a reader (owned); nullptr goes back to the stand-in. Returns the previous one.
std::unique_ptr<QuickBooksReader> setQuickBooksReader(std::unique_ptr<QuickBooksReader> reader);

// What the stand-in's connection tells the user.
QString quickBooksLinkMissingText();

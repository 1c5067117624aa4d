// What the item reader makes of QuickBooks' answers, without windows: the item kinds an
// accounting system reads, the value of a field choice for an item, the custom field
// names a company offers, and the item list with its status. The windows show the
// messages and progress; orvane-import prints them.
#pragma once

#include "import/ImportEngine.h"
#include "mapping/quickbooks/QbTransport.h"
#include "mapping/quickbooks/QbxmlResponse.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// The value of a field that could not be read.
inline const QString kQbErrorValue = QStringLiteral("##Error##");

// Whether a value counts as missing: "##Error##" in any letter case, or exactly "##blank##".
bool isMissingItemValue(const QString& value);

// Which item kinds are skipped, indexed by QbItemKind (None is always skipped).
struct QbItemExclusions {
    std::array<bool, 8> excluded{true, true, true, true, true, true, true, true};
    bool isExcluded(QbItemKind kind) const { return excluded.at(static_cast<size_t>(kind)); }
};

// The kinds `accounting` reads: every kind is skipped unless tblExclude of the accsys.mdb
// at `accsysPath` holds a "Products" row for it with Exclude = No (a later row for the
// same code wins; other codes are ignored). The name is bound, never spliced into SQL.
// A row whose Exclude holds no value throws ErrNo::kInvalidUseOfNull.
QbItemExclusions LoadItemExclusions(const QString& accsysPath, const QString& accounting);

// An item's full name: FullName, else Name, else "##Error##".
QString ReadFullName(const QbItem& item);
// The first non-empty description (Desc, SalesDesc, PurchaseDesc, the sales and purchase
// descriptions of SalesAndPurchase, Desc of SalesOrPurchase, ItemDesc); a single blank
// when all are empty.
QString ReadDescription(const QbItem& item);
// ManufacturerPartNumber, or "##Error##" when the item has none.
QString ReadPartNumber(const QbItem& item);

// The value of a field choice for an item: the built-in choices "product code", "fullname",
// "desc" (cut to 250 characters) and "manufacturerpartnumber" without regard to letter
// case; any other text names a public custom field exactly (owner 0). "##Error##" for an
// item of a skipped kind, or a custom field the item does not have.
QString ItemFieldValue(const QbItem& item, const QString& choice,
                       const QbItemExclusions& exclusions);

// Where and how to reach the company.
struct QbLinkParams {
    QString companyFile; // a company file, or a saved company document
    QString country;     // the accounting system's country edition
    bool useSdk7 = false;
    QString appName; // the program's title, shown by QuickBooks
};

// The text of the box for a status other than success.
QString qbStatusErrorText(const QbStatus& status);
inline const QString kQbMessageTitle = QStringLiteral("Message from QuickBooks");
inline const QString kQbNothingFoundText = QStringLiteral("No invoice is found");

// The custom field name list: five places (older path) or sixteen with
// "ManufacturerPartNumber" first (newer path), filled in the company's order from the
// definitions owned by 0. `names` is prepared first and filled as far as the answer goes
// (an error leaves the names found so far). Returns the text of the box to show when
// QuickBooks answered with a failure status (status 1, nothing found, shows nothing).
// When no file exists at the company file, returns at once without asking QuickBooks.
std::optional<QString> fetchCustomFieldNames(QbTransport& transport, const QbLinkParams& link,
                                             QStringList& names);

// The answer to the item query.
struct QbItemList {
    enum class Outcome { Read, NothingFound, Failed } outcome = Outcome::Failed;
    QString message;                   // for NothingFound and Failed: the box's text
    std::unique_ptr<QIODevice> answer; // for Read: the answer, to walk with forEachQbItem
    qint64 count = 0;                  // for Read: the number of items in it
};

// Asks for the item list (version 2.0 on the older path, 7.0 on the newer; public custom
// fields with every item) and checks its status. The session is over when it returns.
QbItemList requestQbItems(QbTransport& transport, const QbLinkParams& link);

// Hands every item of an answer to `each`, in QuickBooks' order, until it returns false.
void forEachQbItem(QIODevice& answer, const std::function<bool(const QbItem&)>& each);

// Where the items go and what decides them.
struct QbReadRequest {
    bool update = false; // true: tblScanReturn of target; false: tblPreview of the local database
    QString choice;      // the field choice for the scan value
    QString accsysPath;  // for the item kinds the accounting system reads
    QString accounting;  // the accounting system
    ImportTarget target; // update: the database in use
    QString localDatabasePath; // preview: the local dbscan.mdb
};

struct QbReadResult {
    enum class Outcome { Stored, NothingFound, Failed } outcome = Outcome::Failed;
    QString message;        // NothingFound, Failed: the text of the box (kQbMessageTitle)
    ImportResult counts;    // update: what changed
    qint64 previewRows = 0; // preview: the rows built
};

// Reads the company's items and stores them: the item kinds of the accounting system,
// "Getting Items From QuickBooks" (0 to 4) while QuickBooks is asked, then the engine's
// progress while the items are stored in one transaction. A failure status answers with
// its message and changes nothing; an error (connection, document, database, cancellation)
// throws AppError and changes nothing.
QbReadResult ReadQuickBooksItems(QbTransport& transport, const QbLinkParams& link,
                                 const QbReadRequest& request,
                                 const ProgressCallback& progress = {});

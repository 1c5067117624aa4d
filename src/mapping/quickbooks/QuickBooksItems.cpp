// Item kinds, field choices, field names and the item list.
#include "mapping/quickbooks/QuickBooksItems.h"

#include "core/AppError.h"
#include "import/ItemListImport.h"
#include "mapping/quickbooks/QbSession.h"
#include "store/AccountingImportStore.h"
#include "store/ProgramFolder.h"

#include <QVariant>

namespace {

// Slots in the list fetchCustomFieldNames returns: 5 without SDK 7, 16 with it. With SDK 7 the
// first slot goes to ManufacturerPartNumber, which leaves 15 for custom fields.
constexpr int kOlderNamePlaces = 5;
constexpr int kNewerNamePlaces = 16;
constexpr int kDescriptionLength = 250;

// The owner is compared as a number, so "0", " 0 " and "0.0" all count as public. An empty or
// non-numeric owner, such as a GUID, fails the conversion and is not public.
bool isPublicOwner(const QString& ownerId) {
    bool ok = false;
    const double n = ownerId.trimmed().toDouble(&ok);
    return ok && n == 0.0;
}

// Every request continues on error and carries one query, so a reading has a single kind of answer
// to interpret. The query is taken by value and moved in.
QbRequestSet requestSet(const QbLinkParams& link, int major, QbQuery query) {
    QbRequestSet set;
    set.country = link.country;
    set.majorVersion = major;
    set.minorVersion = 0;
    set.onError = QbOnError::kContinue;
    set.queries.append(std::move(query));
    return set;
}

} // namespace

// The error value matches in any letter case, but the blank marker must match exactly. An empty
// string is not missing by this test.
bool isMissingItemValue(const QString& value) {
    return value.compare(kQbErrorValue, Qt::CaseInsensitive) == 0 ||
           value == QLatin1String("##blank##");
}

// Starts from a default set of exclusions and overwrites one entry per recognised row, so if two
// rows name the same kind the later one wins.
QbItemExclusions LoadItemExclusions(const QString& accsysPath, const QString& accounting) {
    QbItemExclusions result;
    for (const ProductExclusion& row : productExclusions(accsysPath, accounting)) {
        const QString code = row.code.trimmed();
        QbItemKind kind = QbItemKind::None;
        // Walks the enum from Inventory to Group, which relies on the kinds between them being
        // contiguous. A code that matches none leaves the kind at None.
        for (int k = static_cast<int>(QbItemKind::Inventory);
             k <= static_cast<int>(QbItemKind::Group); ++k) {
            if (code.compare(qbItemKindCode(static_cast<QbItemKind>(k)), Qt::CaseInsensitive) ==
                0) {
                kind = static_cast<QbItemKind>(k);
            }
        }
        // Unknown codes are skipped before the Null check, so an empty Exclude value fails the
        // reading only when its row names a known kind.
        if (kind == QbItemKind::None) {
            continue;
        }
        if (row.exclude.isNull()) {
            throw AppError(ErrNo::kInvalidUseOfNull,
                           QStringLiteral("Invalid use of Null: the Exclude value of item kind %1 "
                                          "for %2 in tblExclude is empty")
                               .arg(code, accounting));
        }
        // Any non-zero number excludes, so -1 and 1 both do.
        result.excluded.at(static_cast<size_t>(kind)) = row.exclude.toInt() != 0;
    }
    return result;
}

// An empty FullName is treated like an absent one and falls through to Name. Only when both are
// empty or absent does the error value come back.
QString ReadFullName(const QbItem& item) {
    for (const QString& path : {QStringLiteral("FullName"), QStringLiteral("Name")}) {
        const std::optional<QString> v = item.value(path);
        if (v && !v->isEmpty()) {
            return *v;
        }
    }
    return kQbErrorValue;
}

// The first non-empty path wins, so the order is the priority: a sales text is preferred to a
// purchase text at the same level. With none found the result is one space, not the error value,
// so a missing description never looks like a missing item value.
QString ReadDescription(const QbItem& item) {
    static const QStringList kOrder = {
        QStringLiteral("Desc"),
        QStringLiteral("SalesDesc"),
        QStringLiteral("PurchaseDesc"),
        QStringLiteral("SalesAndPurchase/SalesDesc"),
        QStringLiteral("SalesAndPurchase/PurchaseDesc"),
        QStringLiteral("SalesOrPurchase/Desc"),
        QStringLiteral("ItemDesc"),
    };
    for (const QString& path : kOrder) {
        const std::optional<QString> v = item.value(path);
        if (v && !v->isEmpty()) {
            return *v;
        }
    }
    return QStringLiteral(" ");
}

// Only an absent element gives the error value; one that is present but empty is returned as an
// empty string.
QString ReadPartNumber(const QbItem& item) {
    return item.value(QStringLiteral("ManufacturerPartNumber")).value_or(kQbErrorValue);
}

// Fixed choices are tested first and in any letter case, so a custom field named "Desc" can't be
// reached: that choice always gives the item's description. An excluded or unknown kind gives the
// error value whatever the choice.
QString ItemFieldValue(const QbItem& item, const QString& choice,
                       const QbItemExclusions& exclusions) {
    if (item.kind == QbItemKind::None || exclusions.isExcluded(item.kind)) {
        return kQbErrorValue;
    }
    if (choice.compare(QLatin1String("product code"), Qt::CaseInsensitive) == 0) {
        return item.value(QStringLiteral("Name")).value_or(kQbErrorValue);
    }
    if (choice.compare(QLatin1String("fullname"), Qt::CaseInsensitive) == 0) {
        return ReadFullName(item);
    }
    if (choice.compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0) {
        return ReadDescription(item).left(kDescriptionLength);
    }
    if (choice.compare(QLatin1String("manufacturerpartnumber"), Qt::CaseInsensitive) == 0) {
        return ReadPartNumber(item);
    }
    // Custom fields match by exact name, including case, and only when publicly owned; a private
    // field of the same name is passed over and the search goes on.
    for (const QbDataExt& ext : item.dataExts) {
        if (ext.name == choice && isPublicOwner(ext.ownerId)) {
            return ext.value;
        }
    }
    return kQbErrorValue;
}

QString qbStatusErrorText(const QbStatus& status) {
    return QStringLiteral("Error occured.  Status Code = ") + status.codeText +
           QStringLiteral(", Status Message = ") + status.message +
           QStringLiteral(", Status Severity = ") + status.severity;
}

// Returns an error text on failure and nullopt otherwise, including when the company file is unset
// or not found. The names list is always replaced and always has its full number of slots; unused
// ones stay empty at the end.
std::optional<QString> fetchCustomFieldNames(QbTransport& transport, const QbLinkParams& link,
                                             QStringList& names) {
    names = QStringList();
    const int places = link.useSdk7 ? kNewerNamePlaces : kOlderNamePlaces;
    for (int i = 0; i < places; ++i) {
        names.append(QString());
    }
    int next = 0;
    if (link.useSdk7) {
        names[0] = QStringLiteral("ManufacturerPartNumber");
        next = 1;
    }
    if (link.companyFile.isEmpty() || !FileExists(link.companyFile)) {
        return std::nullopt;
    }

    QbSession session(transport, link.appName, link.companyFile);
    QbQuery query;
    query.kind = QbQueryKind::DataExtDefQuery;
    query.assignToObjects.append(QbAssignTo::kItem);
    const std::unique_ptr<QIODevice> answer =
        session.doRequests(requestSet(link, 2, std::move(query)));
    session.finish();

    std::optional<QString> failure;
    QbResponseHandlers handlers;
    // Code 0 goes on to the definitions, and 1 means nothing was found, which is no failure. A
    // code that can't be read is nullopt, differs from both, and so is reported as a failure.
    handlers.status = [&failure](const QbStatus& status) {
        const std::optional<int> code = status.code();
        if (code == 0) {
            return true;
        }
        if (code != 1) {
            failure = qbStatusErrorText(status);
        }
        return false;
    };
    handlers.definition = [&](const QbDefinition& d) {
        if (next >= places) {
            return false;
        }
        // Private definitions take no slot, so the public names stay contiguous.
        if (isPublicOwner(d.ownerId)) {
            names[next++] = d.name;
        }
        return next < places;
    };
    // A document without definitions finds nothing, as QuickBooks' status 1 says.
    readQbxmlResponse(*answer, QbQueryKind::DataExtDefQuery, handlers);
    return failure;
}

// Reads the answer once just to check its status and count the items, then rewinds it and hands it
// over for the real reading. The caller owns the device, which is set only when the outcome is
// Read.
QbItemList requestQbItems(QbTransport& transport, const QbLinkParams& link) {
    QbItemList result;
    QbSession session(transport, link.appName, link.companyFile);
    QbQuery query;
    query.kind = QbQueryKind::ItemQuery;
    // Owner 0 is the public one, the same owner ItemFieldValue accepts for custom fields.
    query.ownerIds.append(QStringLiteral("0"));
    std::unique_ptr<QIODevice> answer =
        session.doRequests(requestSet(link, link.useSdk7 ? 7 : 2, std::move(query)));
    session.finish();

    QbResponseHandlers handlers;
    std::optional<QbStatus> seen;
    handlers.status = [&seen](const QbStatus& status) {
        seen = status;
        return status.code() == 0;
    };
    handlers.item = [&result](const QbItem&) {
        ++result.count;
        return true;
    };
    // This pass only counts, so item values aren't needed.
    handlers.itemValues = false;
    readQbxmlResponse(*answer, QbQueryKind::ItemQuery, handlers);
    // An answer with no status at all is treated like status 1.
    if (!seen || seen->code() == 1) {
        result.outcome = QbItemList::Outcome::NothingFound;
        result.message = kQbNothingFoundText;
        return result;
    }
    if (seen->code() != 0) {
        result.outcome = QbItemList::Outcome::Failed;
        result.message = qbStatusErrorText(*seen);
        return result;
    }
    // The counting pass has consumed the device, and forEachQbItem reads from wherever it stands,
    // so without this rewind the second pass would find no items.
    if (!answer->reset()) {
        throw AppError(ErrNo::kQuickBooks,
                       QStringLiteral("The answer from QuickBooks could not be read again."));
    }
    result.outcome = QbItemList::Outcome::Read;
    result.answer = std::move(answer);
    return result;
}

// Sets no status handler, because requestQbItems has already checked the status of the same
// answer.
void forEachQbItem(QIODevice& answer, const std::function<bool(const QbItem&)>& each) {
    QbResponseHandlers handlers;
    handlers.item = each;
    readQbxmlResponse(answer, QbQueryKind::ItemQuery, handlers);
}

namespace {

// Why an item's kind is never a translation entry, or empty when it may be one. Subtotals,
// sales tax items and their groups, and payments are not items one sells, whatever
// tblExclude says; neither is a kind the reader does not know. The other kinds follow
// tblExclude.
QString itemKindExclusion(const QbItem& item, const QbItemExclusions& exclusions) {
    // These are matched by element name rather than by kind, so they are refused even where the
    // exclusions would let their kind through.
    static const char* const kNeverItems[] = {"ItemSubtotalRet", "ItemSalesTaxRet",
                                              "ItemSalesTaxGroupRet", "ItemPaymentRet"};
    bool never = item.kind == QbItemKind::None;
    for (const char* element : kNeverItems) {
        never = never || item.element == QLatin1String(element);
    }
    if (never) {
        return QStringLiteral("Item Kind %1 Is Not Imported").arg(item.element);
    }
    if (exclusions.isExcluded(item.kind)) {
        return QStringLiteral("Item Kind %1 Is Excluded").arg(qbItemKindCode(item.kind));
    }
    return {};
}

} // namespace

QbReadResult ReadQuickBooksItems(QbTransport& transport, const QbLinkParams& link,
                                 const QbReadRequest& request, const ProgressCallback& progress) {
    const QString asking = QStringLiteral("Getting Items From QuickBooks");
    // Throws when the callback returns false; a null callback never cancels. Each call comes
    // before the import or preview starts, which is what makes the "Nothing was changed" wording
    // true.
    const auto step = [&progress, &asking](qint64 position) {
        if (progress && !progress(ImportProgress{position, 4, asking})) {
            throw AppError(ErrNo::kUserInterrupt,
                           QStringLiteral("Reading the items from QuickBooks was cancelled. "
                                          "Nothing was changed."));
        }
    };
    step(0);
    // Loaded before QuickBooks is asked, so an invalid exclusion row stops the reading without
    // opening a session.
    const QbItemExclusions exclusions = LoadItemExclusions(request.accsysPath, request.accounting);
    step(1);
    QbItemList list = requestQbItems(transport, link);
    // The request counts as two of the four steps, so the position goes from 1 to 3.
    step(3);
    QbReadResult result;
    if (list.outcome != QbItemList::Outcome::Read) {
        result.outcome = list.outcome == QbItemList::Outcome::NothingFound
                             ? QbReadResult::Outcome::NothingFound
                             : QbReadResult::Outcome::Failed;
        result.message = list.message;
        return result;
    }

    // The device belongs to list, and the source below keeps a reference to it, so list must
    // outlive the import or preview.
    QIODevice& answer = *list.answer;
    const ItemListSource items = [&](const ItemListSink& store) {
        forEachQbItem(answer, [&](const QbItem& item) {
            ItemListRecord r;
            r.excluded = itemKindExclusion(item, exclusions);
            if (!r.excluded.isEmpty()) {
                store(r); // counted, never stored
                return true;
            }
            r.returnValue = ItemFieldValue(item, QStringLiteral("FullName"), exclusions);
            // Excluded kinds have already returned above, so the error value here can only come
            // from the name. Such an item is not passed on at all, although list.count includes
            // it.
            if (r.returnValue == kQbErrorValue) {
                return true; // no name
            }
            r.scan = ItemFieldValue(item, request.choice, exclusions);
            // The record is still passed on when the chosen field is missing; the flag lets the
            // receiver tell that case from a real scan value.
            r.scanMissing = isMissingItemValue(r.scan);
            r.description = ItemFieldValue(item, QStringLiteral("desc"), exclusions);
            store(r);
            return true;
        });
    };
    // Both branches draw on the same source and count, so a preview applies the same exclusions
    // and field choice as an update.
    if (request.update) {
        result.counts = ImportItemList(items, list.count, request.target, progress);
    } else {
        result.previewRows =
            LoadItemListPreview(items, list.count, request.localDatabasePath, progress);
    }
    result.outcome = QbReadResult::Outcome::Stored;
    return result;
}

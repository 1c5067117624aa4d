// Responses in qbXML read as a stream: the status of the answer to one query, then its
// records one by one (items or custom field definitions), so that a company with a
// hundred thousand items never sits in memory at once.
//
// The reader never fetches anything and reads through QbxmlStream: documents declaring
// entities, texts over 1 MiB and nesting deeper than 64 levels are refused, and a document
// naming no encoding may be UTF-8 or Windows-1252. Text values are kept up to
// kMaxValueLength characters.
#pragma once

#include "mapping/quickbooks/QbxmlRequest.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

// The seven item kinds the reader uses, in the order they are checked.
enum class QbItemKind { None, Inventory, Part, Service, OtherCharge, Assembly, Discount, Group };

// The code of a kind in tblExclude ("INVENTORY", "PART", ...); empty for None.
QString qbItemKindCode(QbItemKind kind);

// A public or private data extension (custom field) of an item.
struct QbDataExt {
    QString ownerId;
    QString name;
    QString value;
};

// One item of the list. `values` holds the element texts the reader uses, by their path
// below the kind record: "Name", "FullName", "ManufacturerPartNumber", "Desc", "SalesDesc",
// "PurchaseDesc", "SalesAndPurchase/SalesDesc", "SalesAndPurchase/PurchaseDesc",
// "SalesOrPurchase/Desc", "ItemDesc". An element the item does not have is absent.
struct QbItem {
    QbItemKind kind = QbItemKind::None;
    QString element; // the kind record's element name, e.g. "ItemServiceRet"
    QHash<QString, QString> values;
    QList<QbDataExt> dataExts;

    std::optional<QString> value(const QString& path) const;
};

// A custom field definition.
struct QbDefinition {
    QString ownerId;
    QString name;
};

struct QbStatus {
    QString codeText; // as the response spells it
    QString message;
    QString severity;
    // The code as a number; no value when the response's code is not a number.
    std::optional<int> code() const;
};

// The longest text value kept; longer ones are cut (no field the program stores is near it).
constexpr int kMaxValueLength = 4096;

struct QbResponseHandlers {
    // The response's status, before any record. Returning false skips the records.
    std::function<bool(const QbStatus&)> status;
    // Each item, in document order. Returning false stops reading.
    std::function<bool(const QbItem&)> item;
    // False: items are handed out with their kind alone (for counting them).
    bool itemValues = true;
    // Each definition, in document order. Returning false stops reading.
    std::function<bool(const QbDefinition&)> definition;
};

// Reads the first response to a query of `kind` (its "...Rs" element, wherever it is in the
// document): its status, then its records through the handlers. No value when the document
// holds no such response. A document that is not well-formed XML (also one cut short
// inside the response), cannot be decoded or breaks a bound of QbxmlStream throws
// ErrNo::kQuickBooks naming the line and column; records handed out before stay handed out.
std::optional<QbStatus> readQbxmlResponse(QIODevice& device, QbQueryKind kind,
                                          const QbResponseHandlers& handlers);

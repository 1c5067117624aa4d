// The streaming reader of qbXML responses.
#include "mapping/quickbooks/QbxmlResponse.h"

#include "mapping/quickbooks/QbxmlStream.h"

#include <QIODevice>
#include <QStringList>

#include <array>

namespace {

// Finds the first response to a query kind in a token stream and passes its records to callbacks
// one by one. readQbxmlResponse reports the status, then gives the stream, still standing on the
// response element, to readRecords. That function follows the nesting by a depth count, fills a
// single record and hands it over when its element ends. The kKinds table links element names,
// kinds and codes, and serves lookups by element and by kind.
struct KindName {
    QbItemKind kind;
    const char* element;
    const char* code;
};

constexpr std::array<KindName, 7> kKinds = {{
    {QbItemKind::Inventory, "ItemInventoryRet", "INVENTORY"},
    {QbItemKind::Part, "ItemNonInventoryRet", "PART"},
    {QbItemKind::Service, "ItemServiceRet", "SERV"},
    {QbItemKind::OtherCharge, "ItemOtherChargeRet", "OTHC"},
    {QbItemKind::Assembly, "ItemInventoryAssemblyRet", "ASSEM"},
    {QbItemKind::Discount, "ItemDiscountRet", "DISC"},
    {QbItemKind::Group, "ItemGroupRet", "GROUP"},
}};

// The match is exact and case-sensitive. An item record outside the table gives None, yet
// readRecords still hands it out.
QbItemKind kindOfElement(QStringView name) {
    for (const KindName& k : kKinds) {
        if (name == QLatin1String(k.element)) {
            return k.kind;
        }
    }
    return QbItemKind::None;
}

bool isItemRecord(QStringView name) {
    // Every item kind of the list answers in an element "Item...Ret"; the ones the reader
    // does not use (sales tax, payment, subtotal, ...) still count as items.
    return name.startsWith(QLatin1String("Item")) && name.endsWith(QLatin1String("Ret"));
}

// The key an item's value is kept under, or empty when the element is not one the reader
// uses: a direct child of the kind record, or one of the sales and purchase descriptions.
QString wantedPath(QStringView parent, QStringView name) {
    static const QStringList kDirect = {
        QStringLiteral("Name"),
        QStringLiteral("FullName"),
        QStringLiteral("ManufacturerPartNumber"),
        QStringLiteral("Desc"),
        QStringLiteral("SalesDesc"),
        QStringLiteral("PurchaseDesc"),
        QStringLiteral("ItemDesc"),
    };
    if (parent.isEmpty()) {
        for (const QString& d : kDirect) {
            if (name == d) {
                return d;
            }
        }
        return {};
    }
    // The parent decides whether a name counts: "Desc" below SalesOrPurchase gives
    // "SalesOrPurchase/Desc", but below SalesAndPurchase it gives an empty key.
    if ((parent == QLatin1String("SalesAndPurchase") &&
         (name == QLatin1String("SalesDesc") || name == QLatin1String("PurchaseDesc"))) ||
        (parent == QLatin1String("SalesOrPurchase") && name == QLatin1String("Desc"))) {
        return parent.toString() + QLatin1Char('/') + name.toString();
    }
    return {};
}

// Appends text to a value, keeping at most kMaxValueLength characters.
void appendCapped(QString& value, QStringView text) {
    // With 4090 characters kept and 10 arriving, room is 6 and the last 4 are dropped; later
    // pieces then find no room.
    const qsizetype room = kMaxValueLength - value.size();
    if (room > 0) {
        value += text.left(room);
    }
}

// Reads the records of one response element; the reader stands on its start element.
// Returns when the response element ends or a handler asks to stop.
void readRecords(QbxmlStream& stream, const QbResponseHandlers& handlers) {
    const QXmlStreamReader& xml = stream.xml();
    // The names of the elements open below a record, down to the grandchildren the reader
    // uses; deeper levels are only counted.
    QString child;
    QString grandchild;
    // A record is at depth 1, its children at 2 and its grandchildren at 3.
    int depth = 0; // below the response element
    QbItem item;
    QbDefinition definition;
    QbDataExt ext;
    enum class Record { None, Item, Definition, Unused } record = Record::None;
    const bool keepValues = handlers.itemValues;
    QString text;

    while (!stream.atEnd()) {
        const QXmlStreamReader::TokenType token = stream.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Text is also cleared at each end tag, so a value holds just what follows the last
            // tag inside its element: "ab", a nested element, then "cd" leaves "cd".
            text.clear();
            if (depth == 1) {
                const QStringView name = xml.name();
                if (handlers.item && isItemRecord(name)) {
                    record = Record::Item;
                    item = QbItem{};
                    item.kind = kindOfElement(name);
                    item.element = name.toString();
                } else if (handlers.definition && name == QLatin1String("DataExtDefRet")) {
                    record = Record::Definition;
                    definition = QbDefinition{};
                } else {
                    // Also taken by items and definitions whose handler is not set.
                    record = Record::Unused;
                }
            } else if (record == Record::Unused || (record == Record::Item && !keepValues)) {
                // The depth is already counted above, so skipping the contents cannot lose the end
                // of the record.
                continue;
            } else if (depth == 2) {
                child = xml.name().toString();
                if (record == Record::Item && child == QLatin1String("DataExtRet")) {
                    // Starts afresh, so an extension lacking a value does not inherit the one
                    // before it.
                    ext = QbDataExt{};
                }
            } else if (depth == 3) {
                grandchild = xml.name().toString();
            }
        } else if (token == QXmlStreamReader::Characters) {
            // One text may arrive as several Characters tokens, hence appending. Text deeper than
            // a grandchild is dropped.
            if (depth >= 2 && depth <= 3 && record != Record::Unused) {
                appendCapped(text, xml.text());
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 0) {
                return; // the response element itself
            }
            if (depth == 1) {
                // Stopping here leaves the rest of the document unread, so an error further on
                // goes unnoticed.
                if (record == Record::Item && !handlers.item(item)) {
                    return;
                }
                if (record == Record::Definition && !handlers.definition(definition)) {
                    return;
                }
                record = Record::None;
            } else if (record == Record::Item && keepValues && depth <= 3) {
                // When a grandchild ends, `child` still names its parent, because only a start tag
                // at depth 2 changes it.
                const bool inExt = child == QLatin1String("DataExtRet");
                if (depth == 3 && inExt) {
                    if (grandchild == QLatin1String("OwnerID")) {
                        ext.ownerId = text;
                    } else if (grandchild == QLatin1String("DataExtName")) {
                        ext.name = text;
                    } else if (grandchild == QLatin1String("DataExtValue")) {
                        ext.value = text;
                    }
                } else if (depth == 2 && inExt) {
                    item.dataExts.append(ext);
                } else {
                    const QString key =
                        depth == 2 ? wantedPath({}, child) : wantedPath(child, grandchild);
                    // The first of several equal elements wins. An empty element is stored as
                    // empty text, which value() tells apart from an absent one.
                    if (!key.isEmpty() && !item.values.contains(key)) {
                        item.values.insert(key, text);
                    }
                }
            } else if (record == Record::Definition && depth == 2) {
                // Unlike item values, a repeated element here replaces the earlier text.
                if (child == QLatin1String("OwnerID")) {
                    definition.ownerId = text;
                } else if (child == QLatin1String("DataExtName")) {
                    definition.name = text;
                }
            }
            text.clear();
            --depth;
        }
    }
}

} // namespace

// None has no row in the table, so it falls through to the empty text.
QString qbItemKindCode(QbItemKind kind) {
    for (const KindName& k : kKinds) {
        if (k.kind == kind) {
            return QLatin1String(k.code);
        }
    }
    return {};
}

std::optional<QString> QbItem::value(const QString& path) const {
    const auto it = values.constFind(path);
    if (it == values.cend()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<int> QbStatus::code() const {
    bool ok = false;
    // " 0 " gives 0; empty text, letters or a number too large for int give no value.
    const int n = codeText.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<QbStatus> readQbxmlResponse(QIODevice& device, QbQueryKind kind,
                                          const QbResponseHandlers& handlers) {
    const QString wanted = qbxmlResponseName(kind);
    QbxmlStream stream(device);
    const QXmlStreamReader& xml = stream.xml();
    while (!stream.atEnd()) {
        // The name is compared at every depth, so the enclosing elements are not checked.
        if (stream.readNext() == QXmlStreamReader::StartElement && xml.name() == wanted) {
            const QXmlStreamAttributes a = xml.attributes();
            QbStatus status;
            status.codeText = a.value(QLatin1String("statusCode")).toString();
            status.message = a.value(QLatin1String("statusMessage")).toString();
            status.severity = a.value(QLatin1String("statusSeverity")).toString();
            // Without a status handler the records are read whatever the status says.
            if (!handlers.status || handlers.status(status)) {
                readRecords(stream, handlers);
            }
            // Returned even when the records were skipped or a handler stopped early, so a value
            // here does not mean that every record was seen.
            return status;
        }
    }
    return std::nullopt;
}

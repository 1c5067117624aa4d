// The streaming reader of qbXML responses.
#include "mapping/quickbooks/QbxmlResponse.h"

#include "core/AppError.h"

#include <QIODevice>
#include <QStringList>
#include <QXmlStreamReader>

#include <array>

namespace {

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

// The element paths an item's values are kept for.
bool isWantedPath(const QString& path) {
    static const QStringList kPaths = {
        QStringLiteral("Name"),
        QStringLiteral("FullName"),
        QStringLiteral("ManufacturerPartNumber"),
        QStringLiteral("Desc"),
        QStringLiteral("SalesDesc"),
        QStringLiteral("PurchaseDesc"),
        QStringLiteral("SalesAndPurchase/SalesDesc"),
        QStringLiteral("SalesAndPurchase/PurchaseDesc"),
        QStringLiteral("SalesOrPurchase/Desc"),
        QStringLiteral("ItemDesc"),
    };
    return kPaths.contains(path);
}

// Appends text to a value, keeping at most kMaxValueLength characters.
void appendCapped(QString& value, QStringView text) {
    const qsizetype room = kMaxValueLength - value.size();
    if (room > 0) {
        value += text.left(room);
    }
}

[[noreturn]] void throwReadError(const QXmlStreamReader& xml) {
    throw AppError(ErrNo::kQuickBooks,
                   QStringLiteral("The answer from QuickBooks could not be read (line %1, column "
                                  "%2): %3")
                       .arg(xml.lineNumber())
                       .arg(xml.columnNumber())
                       .arg(xml.errorString()));
}

// Reads the records of one response element; the reader stands on its start element.
// Returns when the response element ends or a handler asks to stop.
void readRecords(QXmlStreamReader& xml, const QbResponseHandlers& handlers) {
    // Element names from the response element down; deeper levels than any record has are
    // only counted, so the stack stays small however deep a document nests.
    constexpr int kKeptDepth = 8;
    QStringList names;
    int depth = 0; // below the response element
    QbItem item;
    QbDefinition definition;
    QbDataExt ext;
    enum class Record { None, Item, Definition, Unused } record = Record::None;
    QString text;

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth <= kKeptDepth) {
                names.append(xml.name().toString());
            }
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
                    record = Record::Unused;
                }
            } else if (depth == 2 && record == Record::Item &&
                       xml.name() == QLatin1String("DataExtRet")) {
                ext = QbDataExt{};
            }
        } else if (token == QXmlStreamReader::Characters) {
            appendCapped(text, xml.text());
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 0) {
                return; // the response element itself
            }
            if (depth <= kKeptDepth) {
                // The path below the record: names[1..depth-1].
                const QString path = names.mid(1, depth - 1).join(QLatin1Char('/'));
                if (record == Record::Item && depth >= 2) {
                    if (names.value(1) == QLatin1String("DataExtRet") && depth == 3) {
                        const QString field = names.value(2);
                        if (field == QLatin1String("OwnerID")) {
                            ext.ownerId = text;
                        } else if (field == QLatin1String("DataExtName")) {
                            ext.name = text;
                        } else if (field == QLatin1String("DataExtValue")) {
                            ext.value = text;
                        }
                    } else if (depth == 2 && names.value(1) == QLatin1String("DataExtRet")) {
                        item.dataExts.append(ext);
                    } else if (isWantedPath(path) && !item.values.contains(path)) {
                        item.values.insert(path, text);
                    }
                } else if (record == Record::Definition && depth == 2) {
                    if (names.value(1) == QLatin1String("OwnerID")) {
                        definition.ownerId = text;
                    } else if (names.value(1) == QLatin1String("DataExtName")) {
                        definition.name = text;
                    }
                }
                names.removeLast();
            }
            text.clear();
            if (depth == 1) {
                if (record == Record::Item && !handlers.item(item)) {
                    return;
                }
                if (record == Record::Definition && !handlers.definition(definition)) {
                    return;
                }
                record = Record::None;
            }
            --depth;
        }
    }
    if (xml.hasError()) {
        throwReadError(xml);
    }
}

} // namespace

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
    const int n = codeText.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<QbStatus> readQbxmlResponse(QIODevice& device, QbQueryKind kind,
                                          const QbResponseHandlers& handlers) {
    const QString wanted = qbxmlResponseName(kind);
    QXmlStreamReader xml(&device);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == wanted) {
            const QXmlStreamAttributes a = xml.attributes();
            QbStatus status;
            status.codeText = a.value(QLatin1String("statusCode")).toString();
            status.message = a.value(QLatin1String("statusMessage")).toString();
            status.severity = a.value(QLatin1String("statusSeverity")).toString();
            if (!handlers.status || handlers.status(status)) {
                readRecords(xml, handlers);
            }
            return status;
        }
    }
    if (xml.hasError()) {
        throwReadError(xml);
    }
    return std::nullopt;
}

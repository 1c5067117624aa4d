// Answers from QuickBooks or a saved company document: any bytes either read or fail with
// the program's own error; the count of the first pass always matches the items handed out
// by the second, and no value grows past its cap.
#include "core/AppError.h"
#include "mapping/quickbooks/QbxmlResponse.h"
#include "mapping/quickbooks/QuickBooksItems.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

qint64 walk(const QByteArray& bytes, QbQueryKind kind) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    qint64 records = 0;
    QbResponseHandlers h;
    h.item = [&records](const QbItem& item) {
        for (const QString& v : item.values) {
            if (v.size() > kMaxValueLength) {
                std::abort();
            }
        }
        QbItemExclusions all;
        all.excluded.fill(false);
        ItemFieldValue(item, QStringLiteral("desc"), all);
        ++records;
        return true;
    };
    h.definition = [&records](const QbDefinition&) {
        ++records;
        return true;
    };
    try {
        readQbxmlResponse(buffer, kind, h);
    } catch (const AppError& e) {
        if (e.number != ErrNo::kQuickBooks) {
            std::abort();
        }
        return -1;
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qint64 first = walk(bytes, QbQueryKind::ItemQuery);
    if (walk(bytes, QbQueryKind::ItemQuery) != first) {
        std::abort(); // reading is deterministic: the count pass and the item pass agree
    }
    walk(bytes, QbQueryKind::DataExtDefQuery);
    return 0;
}

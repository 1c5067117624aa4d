// Reading item lists that come from an accounting program.
#include "import/ItemListImport.h"

#include "import/ImportDriver.h"
#include "import/ImportSupport.h"

#include <utility>

using namespace import_detail;

// Turns the items that a source function pushes into records for the import driver. Import and
// preview both wrap the source in an ItemListReader, so one set of rules sorts the items for both.
// open only describes the progress; the list is not asked for until read passes the source a
// callback, which gives the sink one record per item and then the new position.
ItemListReader::ItemListReader(ItemListSource items, qint64 count)
    : m_items(std::move(items)), m_count(count) {}

ProgressPlan ItemListReader::open(bool preview) {
    ProgressPlan plan;
    plan.working =
        preview ? QStringLiteral("Preparing Preview") : QStringLiteral("Processing Item List");
    plan.maximum = m_count;
    plan.done = QStringLiteral("Done");
    return plan;
}

void ItemListReader::read(const EntryFieldSizes& sizes, ItemRecordSink& out) {
    qint64 position = 0;
    m_items([&](const ItemListRecord& item) {
        // Counted before any test, so the first item is 1 and left-out items keep their place in
        // the numbering.
        ++position;
        // Not offerRejected, because these rows need their own unit and the mark for a missing
        // scan code.
        const auto reject = [&](const QString& why, QStringView scan, int unit) {
            ItemRecord r;
            r.kind = ItemRecord::Kind::Rejected;
            r.reasons = QStringList{why};
            r.scan = scan;
            r.ret = item.returnValue;
            r.where = position;
            r.noScanCode = item.scanMissing;
            r.errorUnit = unit;
            out.record(r);
        };
        // The order matters: an excluded item without a scan value is counted as left out, not
        // reported as an error.
        if (!item.excluded.isEmpty()) {
            offerSkipped(out, item.excluded, true, position);
        } else if (item.scanMissing) {
            reject(QStringLiteral("Custom Field is not Found"), {}, 0);
        } else if (item.scan.trimmed().isEmpty()) {
            // Worded and written as the file imports write a blank scan code.
            reject(QStringLiteral("Scan Code is blank"), u" ", 1);
        } else if (sizes.scan > 0 && item.scan.size() > sizes.scan) {
            reject(QStringLiteral("Scan Value is longer than %1 characters").arg(sizes.scan),
                   item.scan, 0);
        } else if (sizes.ret > 0 && item.returnValue.size() > sizes.ret) {
            reject(QStringLiteral("Return Value is longer than %1 characters").arg(sizes.ret),
                   item.scan, 0);
        } else {
            // A description too long for its field is cut, not rejected. It is cut as a view into
            // item, which lives until the callback returns; a shortened temporary string would be
            // gone before the record is used.
            const QStringView description = QStringView(item.description);
            offerEntry(out, item.scan, item.returnValue,
                       sizes.description > 0 ? description.left(sizes.description) : description,
                       position);
        }
        out.progressed(position);
    });
}

ImportResult ImportItemList(const ItemListSource& items, qint64 count, const ImportTarget& target,
                            const ProgressCallback& progress) {
    ItemListReader reader(items, count);
    return importItems(reader, target, progress);
}

qint64 LoadItemListPreview(const ItemListSource& items, qint64 count,
                           const QString& localDatabasePath, const ProgressCallback& progress) {
    ItemListReader reader(items, count);
    return previewItems(reader, localDatabasePath, progress);
}

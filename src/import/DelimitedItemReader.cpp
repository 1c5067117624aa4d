// Reading the records of a custom delimited file.
#include "import/DelimitedItemReader.h"

#include "import/DelimitedRecords.h"
#include "import/ImportSupport.h"
#include "import/ScanEntry.h"
#include "store/TextFile.h"

#include <utility>

using namespace import_detail;

namespace {

// A custom file's values are cut to the lengths an entry may have.
constexpr int kCustomReturnLimit = ScanEntryLimits::kReturnValue;
constexpr int kCustomScanLimit = ScanEntryLimits::kScanValue;
constexpr int kCustomDescriptionLimit = ScanEntryLimits::kDescription;

} // namespace

DelimitedItemReader::DelimitedItemReader(QString path, QChar delimiter, DelimitedColumns columns)
    : m_path(std::move(path)), m_delimiter(delimiter), m_columns(columns) {}

DelimitedItemReader::~DelimitedItemReader() = default;

ProgressPlan DelimitedItemReader::open(bool preview) {
    m_lines = std::make_unique<TextLineReader>(m_path);
    m_lines->setMaxLineBytes(kMaxLineBytes);
    ProgressPlan plan;
    plan.preparing = QStringLiteral("Preparing To Import File...");
    // The bar moves by 128 bytes read; the import's maximum has one step more.
    plan.maximum = preview ? m_lines->size() / 128
                           : roundHalfEven(static_cast<double>(m_lines->size()) / 128.0) + 1;
    plan.preparingMaximum = plan.maximum;
    plan.working = QStringLiteral("Processing Item List");
    plan.done = QStringLiteral("Done");
    return plan;
}

void DelimitedItemReader::read(const EntryFieldSizes& sizes, ItemRecordSink& out) {
    TextLineReader& reader = *m_lines;
    const int descriptionLimit = within(kCustomDescriptionLimit, sizes.description);
    DelimitedRecordReader records(reader, m_path, m_delimiter, kMaxLineBytes);
    bool first = true;
    while (records.next()) {
        const qint64 where = records.firstLine();
        // A header whose quote is never closed swallowed the file: that is an error row too.
        if (std::exchange(first, false) && m_columns.header && !records.quoteNotClosed()) {
            out.progressed(reader.position() / 128);
            continue; // the names of the columns
        }
        const QStringView ret = records.field(m_columns.returnColumn).left(kCustomReturnLimit);
        const QStringView scan = records.field(m_columns.scanColumn).left(kCustomScanLimit);
        if (records.quoteNotClosed()) {
            offerRejected(out, {QStringLiteral("Quote Not Closed (line %1)").arg(where)}, scan, ret,
                          where);
        } else if (ret == scan) {
            ItemRecord r;
            r.kind = ItemRecord::Kind::Delete;
            r.scan = scan;
            r.where = where;
            out.record(r);
        } else if (!ret.isEmpty() && !scan.isEmpty()) {
            // The values are cut to the import's limits; a database whose fields are
            // narrower still takes no value longer than its field.
            if (sizes.scan > 0 && scan.size() > sizes.scan) {
                offerRejected(
                    out,
                    {QStringLiteral("Scan Value is longer than %1 characters").arg(sizes.scan)},
                    scan, ret, where);
            } else if (sizes.ret > 0 && ret.size() > sizes.ret) {
                offerRejected(
                    out,
                    {QStringLiteral("Return Value is longer than %1 characters").arg(sizes.ret)},
                    scan, ret, where);
            } else {
                const QStringView description = records.field(m_columns.descriptionColumn);
                offerEntry(out, scan, ret, orBlank(description.left(descriptionLimit)), where);
            }
        } else if (!ret.isEmpty()) {
            offerRejected(out, {QStringLiteral("No Scan Value")}, scan, ret, where);
        } else {
            offerRejected(out, {QStringLiteral("No Return Value")}, scan, ret, where);
        }
        out.progressed(reader.position() / 128);
    }
    expectWholeFileRead(reader, m_path);
}

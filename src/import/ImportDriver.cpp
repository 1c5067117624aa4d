// Reading a source into the translation table or the preview.
#include "import/ImportDriver.h"

#include "import/ImportSupport.h"
#include "store/ImportConnection.h"
#include "store/ImportPreviewStore.h"
#include "store/ImportWriter.h"
#include "store/TranslationTableStore.h"

using namespace import_detail;

namespace {

// Runs one ItemReader inside one database transaction, while a sink turns its records into writer
// calls or preview rows. Both entry points keep the same order: open the reader, whose plan
// supplies the texts and maximum of the bar, then connect, begin the transaction, read, finish the
// writer or builder, commit, and only then show the last step. An exception before the commit
// leaves the work uncommitted. The field sizes come from the connected database, so the reader's
// limits follow the table in use.
EntryFieldSizes entryFieldSizes(Database& db) {
    const TranslationFieldSizes sizes = TranslationTableStore(db).fieldSizes();
    return EntryFieldSizes{sizes.scanValue, sizes.returnValue, sizes.descrip};
}

// The records of an import go to the engine's writer; the bar follows the reader.
class WriterSink final : public ItemRecordSink {
public:
    WriterSink(ImportWriter& out, ProgressThrottle& bar, qint64 start)
        : m_out(out), m_bar(bar), m_start(start) {}

    void record(const ItemRecord& r) override {
        switch (r.kind) {
        case ItemRecord::Kind::Entry:
            m_out.put(r.scan, r.ret, r.description);
            break;
        case ItemRecord::Kind::Delete:
            m_out.remove(r.scan);
            break;
        case ItemRecord::Kind::Rejected:
            // One error per reason: a line with both codes blank makes two calls that differ only
            // in the description.
            for (const QString& reason : r.reasons) {
                m_out.error(ImportErrorLine{.description = reason,
                                            .scan = r.scan,
                                            .ret = r.ret,
                                            .noScanCode = r.noScanCode,
                                            .unit = r.errorUnit});
            }
            break;
        case ItemRecord::Kind::Skipped:
            // Other skipped records, such as the components of a group, leave no trace in an
            // import.
            if (r.excluded) {
                ++m_excluded;
            }
            break;
        }
    }
    void progressed(qint64 position) override { m_bar.advance(m_start + position); }

    ImportResult finish() {
        const ImportWriteCounts counts = m_out.finish();
        ImportResult result;
        result.added = counts.added;
        result.updated = counts.updated;
        result.deleted = counts.deleted;
        result.rejected = counts.rejected;
        // Counted in this sink because skipped records are not passed to the writer.
        result.excluded = m_excluded;
        return result;
    }

private:
    ImportWriter& m_out;
    ProgressThrottle& m_bar;
    qint64 m_start;
    qint64 m_excluded = 0;
};

// The records of a preview go to tblPreview: entries as they come, the lines not imported
// after them.
class PreviewSink final : public ItemRecordSink {
public:
    PreviewSink(PreviewBuilder& out, ProgressThrottle& bar) : m_out(out), m_bar(bar) {}

    void record(const ItemRecord& r) override {
        switch (r.kind) {
        case ItemRecord::Kind::Entry:
            m_out.addEntry(r.scan, r.ret);
            break;
        case ItemRecord::Kind::Delete:
            // A delete without a scan code names no entry and adds no row.
            if (!r.scan.isEmpty()) {
                m_out.addNote(QStringLiteral("Deletes the Entry of %1").arg(r.scan), r.where);
            }
            break;
        case ItemRecord::Kind::Rejected:
            // All reasons share one row here, "Scan Code is blank; Return Code is blank", where an
            // import writes an error for each.
            m_out.addNote(r.reasons.join(QStringLiteral("; ")), r.where);
            break;
        case ItemRecord::Kind::Skipped:
            // value(0) gives an empty text if the record carries no reason, where at(0) would be
            // out of range.
            m_out.addNote(r.reasons.value(0), r.where);
            break;
        }
    }
    void progressed(qint64 position) override { m_bar.advance(position); }

private:
    PreviewBuilder& m_out;
    ProgressThrottle& m_bar;
};

} // namespace

ImportResult importItems(ItemReader& reader, const ImportTarget& target,
                         const ProgressCallback& progress) {
    ProgressThrottle bar(progress);
    const ProgressPlan plan = reader.open(false);
    if (!plan.preparing.isEmpty()) {
        bar.start(plan.preparing, plan.preparingMaximum);
    }
    ImportConnection conn(target.databasePath, target.sharedDatabase, target.busyTimeoutMs);
    Database& db = conn.db();
    Database::Transaction tx(db);
    // The bar begins at a hundredth of the entries already stored: 12,300 entries give a start of
    // 123. This has to be counted before the reader adds any.
    const qint64 start =
        plan.startAtEntries
            ? roundHalfEven(static_cast<double>(TranslationTableStore(db).count()) / 100.0)
            : 0;
    const std::unique_ptr<ImportWriter> out = openImportWriter(db, reader.sourceCaseWins());
    bar.start(plan.working, plan.maximum, start);
    WriterSink sink(*out, bar, start);
    reader.read(entryFieldSizes(db), sink);
    // Has to precede the commit, so that whatever the writer still does on finishing belongs to
    // the transaction.
    const ImportResult result = sink.finish();
    tx.commit();
    bar.finish(plan.done);
    return result;
}

qint64 previewItems(ItemReader& reader, const QString& localDatabasePath,
                    const ProgressCallback& progress) {
    // The reader's open() is inside the try as well, so a source that cannot be opened also
    // empties the preview left by an earlier call.
    try {
        ProgressThrottle bar(progress);
        const ProgressPlan plan = reader.open(true);
        if (!plan.preparing.isEmpty()) {
            bar.start(plan.preparing, plan.preparingMaximum);
        }
        ImportConnection conn(localDatabasePath, false, Database::kDefaultBusyTimeoutMs);
        Database& db = conn.db();
        Database::Transaction tx(db);
        PreviewBuilder preview(db, reader.whereWord());
        bar.start(plan.working, plan.maximum);
        PreviewSink sink(preview, bar);
        reader.read(entryFieldSizes(db), sink);
        const qint64 rows = preview.finish();
        tx.commit();
        bar.finish(plan.done);
        return rows;
    } catch (...) {
        // A half or stale preview is never shown.
        try {
            // By now the try block's transaction and connection are destroyed, so they hold no
            // lock against this call.
            clearPreview(localDatabasePath);
        } catch (...) {
            // The build's own failure is the one to report.
        }
        // Rethrows the outer exception, since the inner one is already handled.
        throw;
    }
}

// Reading a source into the translation table or the preview.
#include "import/ImportDriver.h"

#include "import/ImportSupport.h"
#include "import/ImportWriter.h"

using namespace import_detail;

namespace {

EntryFieldSizes entryFieldSizes(const Database& db) {
    const auto size = [&db](const char* field) {
        return textFieldSize(db, QStringLiteral("tblScanReturn"), QLatin1String(field));
    };
    return EntryFieldSizes{size("ScanValue"), size("ReturnValue"), size("Descrip")};
}

qint64 entryCount(Database& db) {
    Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM tblScanReturn"));
    return st.step() ? st.column(0).toLongLong() : 0;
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
            for (const QString& reason : r.reasons) {
                m_out.error(ImportErrorRow{.description = reason,
                                           .scan = r.scan,
                                           .ret = r.ret,
                                           .noScanCode = r.noScanCode,
                                           .unit = r.errorUnit});
            }
            break;
        case ItemRecord::Kind::Skipped:
            if (r.excluded) {
                ++m_excluded;
            }
            break;
        }
    }
    void progressed(qint64 position) override { m_bar.advance(m_start + position); }

    void finish(ImportResult& result) {
        m_out.finish(result);
        result.excluded += m_excluded;
    }

private:
    ImportWriter& m_out;
    ProgressThrottle& m_bar;
    qint64 m_start;
    qint64 m_excluded = 0;
};

// Builds tblPreview inside the caller's transaction: entries as they come, the lines not
// imported kept aside in a temporary table on disk (memory stays bounded) and appended by
// finish() after the entries.
class PreviewRowsSink final : public ItemRecordSink {
public:
    PreviewRowsSink(Database& db, const QString& whereWord, ProgressThrottle& bar)
        : m_db(db), m_whereWord(whereWord), m_bar(bar),
          m_insert(db.prepare(QStringLiteral(
              "INSERT INTO tblPreview (PrevScan, PrevReturn, Unit) VALUES (?1, ?2, 1)"))),
          m_note(prepareNotes(db)),
          m_scanSize(textFieldSize(db, QStringLiteral("tblPreview"), QStringLiteral("PrevScan"))),
          m_returnSize(
              textFieldSize(db, QStringLiteral("tblPreview"), QStringLiteral("PrevReturn"))) {}

    void record(const ItemRecord& r) override {
        switch (r.kind) {
        case ItemRecord::Kind::Entry:
            m_insert.bindText(1, m_scanSize > 0 ? r.scan.left(m_scanSize) : r.scan);
            m_insert.bindText(2, m_returnSize > 0 ? r.ret.left(m_returnSize) : r.ret);
            m_insert.step();
            m_insert.reset();
            break;
        case ItemRecord::Kind::Delete:
            if (!r.scan.isEmpty()) {
                note(QStringLiteral("Deletes the Entry of %1").arg(r.scan), r.where);
            }
            break;
        case ItemRecord::Kind::Rejected:
            note(r.reasons.join(QStringLiteral("; ")), r.where);
            break;
        case ItemRecord::Kind::Skipped:
            note(r.reasons.value(0), r.where);
            break;
        }
    }
    void progressed(qint64 position) override { m_bar.advance(position); }

    // Appends the lines not imported; returns the number of rows of tblPreview.
    qint64 finish() {
        m_db.execute(QStringLiteral("INSERT INTO tblPreview (PrevScan, PrevReturn, Unit) SELECT "
                                    "reason, place, NULL FROM temp.previewNotNow ORDER BY rowid"));
        m_db.execute(QStringLiteral("DROP TABLE temp.previewNotNow"));
        Statement count = m_db.prepare(QStringLiteral("SELECT count(*) FROM tblPreview"));
        return count.step() ? count.column(0).toLongLong() : 0;
    }

private:
    static Statement prepareNotes(Database& db) {
        db.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS previewNotNow (reason TEXT, "
                                  "place TEXT)"));
        db.execute(QStringLiteral("DELETE FROM temp.previewNotNow"));
        return db.prepare(
            QStringLiteral("INSERT INTO temp.previewNotNow (reason, place) VALUES (?1, ?2)"));
    }

    void note(const QString& reason, qint64 where) {
        m_note.bindText(1, m_scanSize > 0 ? QStringView(reason).left(m_scanSize) : reason);
        m_note.bindText(2, m_whereWord + u' ' + QString::number(where));
        m_note.step();
        m_note.reset();
    }

    Database& m_db;
    QString m_whereWord;
    ProgressThrottle& m_bar;
    Statement m_insert;
    Statement m_note;
    int m_scanSize;
    int m_returnSize;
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
    const qint64 start =
        plan.startAtEntries ? roundHalfEven(static_cast<double>(entryCount(db)) / 100.0) : 0;
    db.execute(QStringLiteral("Delete From tblImportErrors"));
    const std::unique_ptr<ImportWriter> out = makeImportWriter(db, reader.sourceCaseWins());
    bar.start(plan.working, plan.maximum, start);
    WriterSink sink(*out, bar, start);
    reader.read(entryFieldSizes(db), sink);
    ImportResult result;
    sink.finish(result);
    tx.commit();
    bar.finish(plan.done);
    return result;
}

qint64 previewItems(ItemReader& reader, const QString& localDatabasePath,
                    const ProgressCallback& progress) {
    try {
        ProgressThrottle bar(progress);
        const ProgressPlan plan = reader.open(true);
        if (!plan.preparing.isEmpty()) {
            bar.start(plan.preparing, plan.preparingMaximum);
        }
        ImportConnection conn(localDatabasePath, false, Database::kDefaultBusyTimeoutMs);
        Database& db = conn.db();
        Database::Transaction tx(db);
        db.execute(QStringLiteral("Delete From tblPreview"));
        bar.start(plan.working, plan.maximum);
        PreviewRowsSink sink(db, reader.whereWord(), bar);
        reader.read(entryFieldSizes(db), sink);
        const qint64 rows = sink.finish();
        tx.commit();
        bar.finish(plan.done);
        return rows;
    } catch (...) {
        // A half or stale preview is never shown.
        try {
            Database db = Database::open(localDatabasePath);
            db.execute(QStringLiteral("DELETE FROM tblPreview"));
        } catch (...) {
            // The build's own failure is the one to report.
        }
        throw;
    }
}

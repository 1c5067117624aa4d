// The import writer for a shared database on a server. Each row of the source goes, in
// source order, into a temporary staging table through COPY (one stream, not one round trip
// per row); finish() then applies them with a few set-based statements. Everything runs in the
// import's one transaction, so readers on other connections keep seeing the old tables until
// it commits, and a failure or a cancellation leaves them as they were.
//
// The rows of one scan value (compared without regard to letter case: the fold of the key
// index, the letters A-Z alone as SQLite's NOCASE) are worked out together as the row-by-row
// writer would have met them: an operation finds an entry when the operation before it in the
// source was a put, or, for the first one, when the table held the key. From that follow the
// counts and the end state: the last operation decides whether the entry stays and with which
// values; its letter case is that of the last put (`setScan`) or else of the put that last
// added it, or the stored one when none did; a stored entry that a delete removed is replaced
// by a new one.
//
// Most sources (an item list, a first import) hold only puts, each of another scan value;
// the writer notes while staging whether that holds, and then each put simply finds the
// stored entry or none: one update and one insert, without working out the operations in
// order.
#include "store/Database.h"
#include "store/EngineSql.h"
#include "store/ImportWriter.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace store_detail {

namespace {

const QString kRows = QStringLiteral("orvane_import_rows");
const QString kOps = QStringLiteral("orvane_import_ops");

// The kinds of staged rows.
const QString kPut = QStringLiteral("0");
const QString kDelete = QStringLiteral("1");
const QString kError = QStringLiteral("2");

// Server SQL, run as written.
void run(Database& db, const QString& sql) {
    Statement st = db.prepare(EngineSql{{}, sql});
    st.step();
}

// The program's names quoted for the server's SQL.
const QString kTable = pgName(ProgramName::kScanReturn);
const QString kScan = pgName(ProgramName::kScanValue);
const QString kReturn = pgName(ProgramName::kReturnValue);
const QString kDescrip = pgName(ProgramName::kDescrip);
const QString kUnit = pgName(ProgramName::kUnit);

class ServerImportWriter final : public ImportWriter {
public:
    using ImportWriter::error;
    ServerImportWriter(Database& db, bool setScan) : m_db(db), m_setScan(setScan), m_sizes(db) {}

    void put(QStringView scan, QStringView ret, QStringView description) override {
        if (const QString nul = nulCharacterError(scan, ret, description); !nul.isEmpty()) {
            error(nul, scan, ret);
            return;
        }
        stage(kPut, scan, ret, description, {});
        track(scan);
    }
    void remove(QStringView scan) override {
        if (scan.contains(QChar(u'\0'))) {
            return; // no entry on the server can hold it
        }
        stage(kDelete, scan, {}, {}, {});
        ++m_deletes;
    }
    void error(const ImportErrorLine& row) override {
        const QString s = withoutNul(row.scan);
        const QString r = withoutNul(row.ret);
        m_unitText.setNum(row.unit);
        stage(kError,
              row.noScanCode ? QStringView() : orBlank(ErrorFieldSizes::cut(s, m_sizes.scan)),
              orBlank(ErrorFieldSizes::cut(r, m_sizes.ret)), {},
              ErrorFieldSizes::cut(row.description, m_sizes.description), m_unitText);
    }

    ImportWriteCounts finish() override {
        Database& db = m_db;
        ImportWriteCounts result;
        if (!m_copy) {
            return result; // nothing to write
        }
        m_copy->finish();
        run(db, QStringLiteral("SET LOCAL work_mem = '64MB'"));
        run(db, QStringLiteral("INSERT INTO %2 (%3, %4, %5, %6) SELECT imp_note, imp_scan, "
                               "imp_ret, imp_unit FROM %1 WHERE imp_kind = 2 ORDER BY imp_seq")
                    .arg(kRows, pgName(ProgramName::kImportErrors),
                         pgName(ProgramName::kErrorDescription), pgName(ProgramName::kScanCode),
                         pgName(ProgramName::kReturnCode), kUnit));
        if (eachKeyOnce()) {
            applyDistinctPuts(result);
        } else {
            applyInFileOrder(result);
        }
        run(db, QStringLiteral("DROP TABLE %1").arg(kRows));
        result.rejected = m_errors;
        return result;
    }

private:
    // Whether the entry rows are puts alone, each of another scan value: then every put
    // finds the entry the table held before the import, or none.
    bool eachKeyOnce() {
        if (!m_keysTracked || m_deletes > 0) {
            return false;
        }
        std::sort(m_keys.begin(), m_keys.end());
        return std::adjacent_find(m_keys.begin(), m_keys.end()) == m_keys.end();
    }

    // Puts of distinct scan values: the stored entries among them are overwritten, the rest
    // added in file order. Two statements, each a join on the key index.
    void applyDistinctPuts(ImportWriteCounts& result) {
        const QString sameKey = pgKeyFold(QStringLiteral("imp_t.") + kScan) +
                                QStringLiteral(" = ") + pgKeyFold(QStringLiteral("imp_s.imp_scan"));
        result.updated += m_db.execute(EngineSql{
            {},
            QStringLiteral("UPDATE %2 imp_t SET %3 = imp_s.imp_ret, %4 = imp_s.imp_desc, %5 = "
                           "1%6 FROM %1 imp_s WHERE imp_s.imp_kind = 0 AND %7")
                .arg(kRows, kTable, kReturn, kDescrip, kUnit,
                     m_setScan ? QStringLiteral(", %1 = imp_s.imp_scan").arg(kScan) : QString(),
                     sameKey)});
        result.added += m_db.execute(EngineSql{
            {},
            QStringLiteral("INSERT INTO %2 (%3, %4, %5, %6) SELECT imp_s.imp_scan, imp_s.imp_ret, "
                           "imp_s.imp_desc, 1 FROM %1 imp_s WHERE imp_s.imp_kind = 0 AND NOT "
                           "EXISTS (SELECT 1 FROM %2 imp_t WHERE %7) ORDER BY imp_s.imp_seq")
                .arg(kRows, kTable, kScan, kReturn, kDescrip, kUnit, sameKey)});
    }

    // Any mix of puts and deletes, worked out per scan value in file order.
    void applyInFileOrder(ImportWriteCounts& result) {
        Database& db = m_db;
        run(db, QStringLiteral("ANALYZE ") + kRows);
        // Every entry operation with whether it found an entry, the stored entry it met
        // first, and over its scan value: whether it is the last, whether any deleted, and
        // which put last added the entry.
        run(db,
            QStringLiteral(
                "CREATE TEMP TABLE %2 ON COMMIT DROP AS SELECT imp_seq, imp_kind, imp_scan, "
                "imp_ret, imp_desc, imp_found, imp_row, "
                "imp_seq = max(imp_seq) OVER imp_g AS imp_last, "
                "bool_or(imp_kind = 1) OVER imp_g AS imp_dropped, "
                "max(CASE WHEN imp_kind = 0 AND NOT imp_found THEN imp_seq END) OVER imp_g "
                "AS imp_added_by "
                "FROM (SELECT imp_s.imp_seq, imp_s.imp_kind, imp_s.imp_scan, imp_s.imp_ret, "
                "imp_s.imp_desc, imp_key, "
                "imp_t.rowid AS imp_row, coalesce(lag(imp_s.imp_kind) OVER (PARTITION BY imp_key "
                "ORDER BY imp_s.imp_seq) = 0, imp_t.rowid IS NOT NULL) AS imp_found "
                "FROM %1 imp_s CROSS JOIN LATERAL (SELECT %3 AS imp_key) imp_k "
                "LEFT JOIN %5 imp_t ON %4 = imp_key "
                "WHERE imp_s.imp_kind < 2) imp_x WINDOW imp_g AS (PARTITION BY imp_key)")
                .arg(kRows, kOps, pgKeyFold(QStringLiteral("imp_s.imp_scan")),
                     pgKeyFold(QStringLiteral("imp_t.") + kScan), kTable));
        {
            Statement counts = db.prepare(EngineSql{
                {},
                QStringLiteral("SELECT count(*) FILTER (WHERE imp_kind = 0 AND NOT imp_found), "
                               "count(*) FILTER (WHERE imp_kind = 0 AND imp_found), "
                               "count(*) FILTER (WHERE imp_kind = 1 AND imp_found) FROM %1")
                    .arg(kOps)});
            if (counts.step()) {
                result.added += counts.column(0).toLongLong();
                result.updated += counts.column(1).toLongLong();
                result.deleted += counts.column(2).toLongLong();
            }
        }
        run(db, QStringLiteral("DELETE FROM %2 imp_t USING %1 imp_o WHERE imp_o.imp_last AND "
                               "imp_o.imp_dropped AND imp_t.rowid = imp_o.imp_row")
                    .arg(kOps, kTable));
        run(db,
            QStringLiteral(
                "UPDATE %3 imp_t SET %4 = imp_o.imp_ret, %5 = imp_o.imp_desc, %6 = 1%2 FROM %1 "
                "imp_o WHERE imp_o.imp_last AND imp_o.imp_kind = 0 AND NOT imp_o.imp_dropped AND "
                "imp_t.rowid = imp_o.imp_row")
                .arg(kOps,
                     m_setScan ? QStringLiteral(", %1 = imp_o.imp_scan").arg(kScan) : QString(),
                     kTable, kReturn, kDescrip, kUnit));
        run(db, QStringLiteral(
                    "INSERT INTO %3 (%4, %5, %6, %7) SELECT %2, imp_o.imp_ret, imp_o.imp_desc, 1 "
                    "FROM %1 imp_o JOIN %1 imp_a ON imp_a.imp_seq = imp_o.imp_added_by WHERE "
                    "imp_o.imp_last AND imp_o.imp_kind = 0 AND (imp_o.imp_row IS NULL OR "
                    "imp_o.imp_dropped) ORDER BY imp_o.imp_added_by")
                    .arg(kOps,
                         m_setScan ? QStringLiteral("imp_o.imp_scan")
                                   : QStringLiteral("imp_a.imp_scan"),
                         kTable, kScan, kReturn, kDescrip, kUnit));
        run(db, QStringLiteral("DROP TABLE %1").arg(kOps));
    }

    // The copy starts with the first row: until then the connection answers other queries.
    static CopyIn begin(Database& db) {
        run(db, QStringLiteral("CREATE TEMP TABLE %1 (imp_seq bigint, imp_kind int, imp_scan "
                               "text, imp_ret text, imp_desc text, imp_note text, imp_unit int) "
                               "ON COMMIT DROP")
                    .arg(kRows));
        return db.copyIn(kRows, {QStringLiteral("imp_seq"), QStringLiteral("imp_kind"),
                                 QStringLiteral("imp_scan"), QStringLiteral("imp_ret"),
                                 QStringLiteral("imp_desc"), QStringLiteral("imp_note"),
                                 QStringLiteral("imp_unit")});
    }

    // Notes the scan value of a put by a hash of its folded key: two puts of one key always
    // share it, and two keys that share it only send the import the general way.
    void track(QStringView scan) {
        if (!m_keysTracked) {
            return;
        }
        if (m_keys.size() >= kMaxTrackedKeys) {
            m_keysTracked = false;
            m_keys = {};
            return;
        }
        quint64 h = 14695981039346656037ULL; // FNV-1a
        for (const QChar c : scan) {
            char16_t u = c.unicode();
            if (u >= u'A' && u <= u'Z') {
                u = static_cast<char16_t>(u + (u'a' - u'A'));
            }
            h = (h ^ u) * 1099511628211ULL;
        }
        m_keys.push_back(h);
    }

    void stage(const QString& kind, QStringView scan, QStringView ret, QStringView description,
               QStringView note, QStringView unit = {}) {
        if (!m_copy) {
            m_copy.emplace(begin(m_db));
        }
        m_seqText.setNum(++m_seq);
        m_copy->addRow({m_seqText, kind, scan, ret, description, note, unit});
        if (kind == kError) {
            ++m_errors;
        }
    }

    Database& m_db;
    bool m_setScan;
    ErrorFieldSizes m_sizes;
    std::optional<CopyIn> m_copy;
    qint64 m_seq = 0;
    qint64 m_errors = 0;
    qint64 m_deletes = 0;
    // The key hashes of the puts, while there are not too many to keep.
    static constexpr std::size_t kMaxTrackedKeys = std::size_t{1} << 23;
    std::vector<quint64> m_keys;
    bool m_keysTracked = true;
    QString m_seqText;
    QString m_unitText;
};

} // namespace

std::unique_ptr<ImportWriter> makeServerImportWriter(Database& db, bool setScan) {
    return std::make_unique<ServerImportWriter>(db, setScan);
}

} // namespace store_detail

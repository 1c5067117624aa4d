// The import writer for SQLite, the choice of writer, and what both writers share.
#include "store/ImportWriter.h"

#include "core/AppError.h"
#include "store/Database.h"
#include "store/EngineSql.h"

using namespace store_detail;

namespace {

using namespace ProgramName;

const EngineSql kClearErrors{
    QStringLiteral("Delete From tblImportErrors"),
    QStringLiteral("DELETE FROM %1").arg(pgName(kImportErrors)),
};

// The SQLite writer's statements (a server has its own writer).
const EngineSql kAddError{
    QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription, ScanCode, ReturnCode, Unit) "
                   "VALUES (?1, ?2, ?3, ?4)"),
    {}};
// No statement has a RETURNING clause: SQLite builds a temporary table for one on every run.
const EngineSql kInsert{QStringLiteral("INSERT OR IGNORE INTO tblScanReturn (ScanValue, "
                                       "ReturnValue, Descrip, Unit) VALUES (?1, ?2, ?3, 1)"),
                        {}};
// The scan value is not in the SET list: setting an indexed field rewrites its index entry
// even when the value stays the same.
const EngineSql kUpdate{QStringLiteral("UPDATE tblScanReturn SET ReturnValue = ?2, Descrip = ?3, "
                                       "Unit = 1 WHERE ScanValue = ?1"),
                        {}};
// The same, only for an entry stored in the same letter case: when it finds one (a list
// imported again), the entry needs no renaming and no second look-up.
const EngineSql kUpdateSameCase{
    QStringLiteral("UPDATE tblScanReturn SET ReturnValue = ?2, Descrip = ?3, Unit = 1 WHERE "
                   "ScanValue = ?1 AND ScanValue = ?1 COLLATE BINARY"),
    {}};
// Touches the entry only when its stored letter case differs.
const EngineSql kRename{QStringLiteral("UPDATE tblScanReturn SET ScanValue = ?1 WHERE ScanValue = "
                                       "?1 AND ScanValue <> ?1 COLLATE BINARY"),
                        {}};
const EngineSql kDelete{QStringLiteral("DELETE FROM tblScanReturn WHERE ScanValue = ?1"), {}};

// Rows of tblImportErrors, each value cut to its field so the row always fits.
class ErrorRows {
public:
    explicit ErrorRows(Database& db) : m_insert(db.prepare(kAddError)), m_sizes(db) {}

    void add(const ImportErrorLine& row) {
        m_insert.bindText(1, ErrorFieldSizes::cut(row.description, m_sizes.description));
        if (row.noScanCode) {
            m_insert.bind(2, QVariant());
        } else {
            m_insert.bindText(2, orBlank(ErrorFieldSizes::cut(row.scan, m_sizes.scan)));
        }
        m_insert.bindText(3, orBlank(ErrorFieldSizes::cut(row.ret, m_sizes.ret)));
        m_insert.bind(4, row.unit);
        m_insert.step();
        m_insert.reset();
        ++m_count;
    }
    qint64 count() const { return m_count; }

private:
    Statement m_insert;
    ErrorFieldSizes m_sizes;
    qint64 m_count = 0;
};

// Adds or overwrites entries of tblScanReturn. The lookup of an existing entry ignores letter
// case (the index compares that way); `setScan` also overwrites the stored scan value.
class EntryWriter {
public:
    EntryWriter(Database& db, bool setScan)
        : m_setScan(setScan), m_insert(db.prepare(kInsert)), m_update(db.prepare(kUpdate)),
          m_updateSameCase(db.prepare(kUpdateSameCase)), m_rename(db.prepare(kRename)),
          m_delete(db.prepare(kDelete)) {}

    void put(QStringView scan, QStringView ret, QStringView description,
             ImportWriteCounts& counts) {
        // Files mostly hold runs of new items (a first import) or of known ones (the next
        // import of the same list): the statement that worked last is tried first.
        if (m_updating && update(scan, ret, description)) {
            ++counts.updated;
        } else if (insert(scan, ret, description)) {
            ++counts.added;
            m_updating = false;
        } else if (!m_updating && update(scan, ret, description)) {
            ++counts.updated;
            m_updating = true;
        } else {
            throw AppError(ErrNo::kEngine,
                           QStringLiteral("The entry for the scan value \"%1\" could not be "
                                          "stored in tblScanReturn. Nothing was imported.")
                               .arg(scan));
        }
    }

    qint64 remove(QStringView scan) {
        m_delete.bindText(1, scan);
        m_delete.step();
        const qint64 n = m_delete.changes();
        m_delete.reset();
        return n;
    }

private:
    bool insert(QStringView scan, QStringView ret, QStringView description) {
        m_insert.bindText(1, scan);
        m_insert.bindText(2, ret);
        m_insert.bindText(3, description);
        m_insert.step();
        const bool added = m_insert.changes() > 0;
        m_insert.reset();
        return added;
    }

    bool update(QStringView scan, QStringView ret, QStringView description) {
        if (m_setScan && run(m_updateSameCase, scan, ret, description)) {
            return true;
        }
        const bool found = run(m_update, scan, ret, description);
        if (found && m_setScan) {
            // The same scan value in another letter case takes the file's case.
            m_rename.bindText(1, scan);
            m_rename.step();
            m_rename.reset();
        }
        return found;
    }

    // Runs an update; true when it changed an entry.
    static bool run(Statement& update, QStringView scan, QStringView ret, QStringView description) {
        update.bindText(1, scan);
        update.bindText(2, ret);
        update.bindText(3, description);
        update.step();
        const bool found = update.changes() > 0;
        update.reset();
        return found;
    }

    bool m_setScan;
    Statement m_insert;
    Statement m_update;
    Statement m_updateSameCase;
    Statement m_rename;
    Statement m_delete;
    bool m_updating = false;
};

// The SQLite writer: each row written at once with prepared statements.
class SqliteImportWriter final : public ImportWriter {
public:
    using ImportWriter::error;
    SqliteImportWriter(Database& db, bool setScan) : m_errors(db), m_entries(db, setScan) {}

    void put(QStringView scan, QStringView ret, QStringView description) override {
        if (const QString nul = nulCharacterError(scan, ret, description); !nul.isEmpty()) {
            error(nul, scan, ret);
            return;
        }
        m_entries.put(scan, ret, description, m_counts);
    }
    void remove(QStringView scan) override { m_counts.deleted += m_entries.remove(scan); }
    void error(const ImportErrorLine& row) override {
        const QString scan = withoutNul(row.scan);
        const QString ret = withoutNul(row.ret);
        ImportErrorLine clean = row;
        clean.scan = scan;
        clean.ret = ret;
        m_errors.add(clean);
    }
    ImportWriteCounts finish() override {
        ImportWriteCounts counts = m_counts;
        counts.rejected = m_errors.count();
        return counts;
    }

private:
    ErrorRows m_errors;
    EntryWriter m_entries;
    ImportWriteCounts m_counts;
};

} // namespace

namespace store_detail {

ErrorFieldSizes::ErrorFieldSizes(const Database& db)
    : description(textFieldSize(db, kImportErrors, kErrorDescription)),
      scan(textFieldSize(db, kImportErrors, kScanCode)),
      ret(textFieldSize(db, kImportErrors, kReturnCode)) {}

} // namespace store_detail

std::unique_ptr<ImportWriter> openImportWriter(Database& db, bool setScan) {
    db.execute(kClearErrors);
    if (db.isServer()) {
        return makeServerImportWriter(db, setScan);
    }
    return std::make_unique<SqliteImportWriter>(db, setScan);
}

QString nulCharacterError(QStringView scan, QStringView ret, QStringView description) {
    const QChar nul(u'\0');
    const char16_t* field = scan.contains(nul)          ? u"Scan Value"
                            : ret.contains(nul)         ? u"Return Value"
                            : description.contains(nul) ? u"Description"
                                                        : nullptr;
    return field ? QString::fromUtf16(field) + QStringLiteral(" holds a NUL character") : QString();
}

QString withoutNul(QStringView v) {
    QString out = v.toString();
    out.remove(QChar(u'\0'));
    return out;
}

int textFieldSize(const Database& db, const QString& table, const QString& field) {
    for (const FieldInfo& f : db.fields(table)) {
        if (f.name.compare(field, Qt::CaseInsensitive) == 0) {
            return f.type == FieldType::kText ? f.size : 0;
        }
    }
    return 0;
}

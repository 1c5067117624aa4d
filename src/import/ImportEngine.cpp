// The import engine: source kinds, accsys.mdb field lists, the SQLite import writer, and the
// file imports and previews as readers handed to the driver.
#include "import/ImportEngine.h"

#include "core/AppError.h"
#include "import/DelimitedItemReader.h"
#include "import/DelimitedRecords.h"
#include "import/IifItemReader.h"
#include "import/ImportDriver.h"
#include "import/ImportSupport.h"
#include "import/ImportWriter.h"
#include "store/TextFile.h"

using namespace import_detail;

namespace {

// Rows of tblImportErrors, each value cut to its field so the row always fits.
class ErrorRows {
public:
    explicit ErrorRows(Database& db)
        : m_insert(db.prepare(QStringLiteral(
              "INSERT INTO tblImportErrors (ErrorDescription, ScanCode, ReturnCode, Unit) "
              "VALUES (?1, ?2, ?3, ?4)"))),
          m_sizes(db) {}

    void add(const ImportErrorRow& row) {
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
// No statement has a RETURNING clause: SQLite builds a temporary table for one on every run.
class EntryWriter {
public:
    EntryWriter(Database& db, bool setScan)
        : m_setScan(setScan), m_insert(db.prepare(QStringLiteral(
                                  "INSERT OR IGNORE INTO tblScanReturn (ScanValue, ReturnValue, "
                                  "Descrip, Unit) VALUES (?1, ?2, ?3, 1)"))),
          // The scan value is not in the SET list: setting an indexed field rewrites its
          // index entry even when the value stays the same.
          m_update(db.prepare(QStringLiteral("UPDATE tblScanReturn SET ReturnValue = ?2, "
                                             "Descrip = ?3, Unit = 1 WHERE ScanValue = ?1"))),
          // The same, only for an entry stored in the same letter case: when it finds one (a
          // list imported again), the entry needs no renaming and no second look-up.
          m_updateSameCase(db.prepare(QStringLiteral(
              "UPDATE tblScanReturn SET ReturnValue = ?2, Descrip = ?3, Unit = 1 WHERE ScanValue "
              "= ?1 AND ScanValue = ?1 COLLATE BINARY"))),
          // Touches the entry only when its stored letter case differs.
          m_rename(db.prepare(QStringLiteral("UPDATE tblScanReturn SET ScanValue = ?1 WHERE "
                                             "ScanValue = ?1 AND ScanValue <> ?1 COLLATE "
                                             "BINARY"))),
          m_delete(db.prepare(QStringLiteral("DELETE FROM tblScanReturn WHERE ScanValue = ?1"))) {}

    void put(QStringView scan, QStringView ret, QStringView description, ImportResult& result) {
        // Files mostly hold runs of new items (a first import) or of known ones (the next
        // import of the same list): the statement that worked last is tried first.
        if (m_updating && update(scan, ret, description)) {
            ++result.updated;
        } else if (insert(scan, ret, description)) {
            ++result.added;
            m_updating = false;
        } else if (!m_updating && update(scan, ret, description)) {
            ++result.updated;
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
    void error(const ImportErrorRow& row) override {
        const QString scan = withoutNul(row.scan);
        const QString ret = withoutNul(row.ret);
        ImportErrorRow clean = row;
        clean.scan = scan;
        clean.ret = ret;
        m_errors.add(clean);
    }
    void finish(ImportResult& result) override {
        result.added += m_counts.added;
        result.updated += m_counts.updated;
        result.deleted += m_counts.deleted;
        result.rejected += m_errors.count();
    }

private:
    ErrorRows m_errors;
    EntryWriter m_entries;
    ImportResult m_counts;
};

} // namespace

namespace import_detail {

ErrorFieldSizes::ErrorFieldSizes(const Database& db)
    : description(
          textFieldSize(db, QStringLiteral("tblImportErrors"), QStringLiteral("ErrorDescription"))),
      scan(textFieldSize(db, QStringLiteral("tblImportErrors"), QStringLiteral("ScanCode"))),
      ret(textFieldSize(db, QStringLiteral("tblImportErrors"), QStringLiteral("ReturnCode"))) {}

std::unique_ptr<ImportWriter> makeImportWriter(Database& db, bool setScan) {
    if (db.isServer()) {
        return makeServerImportWriter(db, setScan);
    }
    return std::make_unique<SqliteImportWriter>(db, setScan);
}

} // namespace import_detail

// --- Source kinds ---------------------------------------------------------------------------

AccountingCapabilities readAccountingCapabilities(const QString& accsysPath,
                                                  const QString& accounting) {
    Database acc = Database::open(accsysPath);
    Statement st = acc.prepare(
        QStringLiteral("SELECT UseQBSDK, UseIFF, UseTDF, UseCSV, UseQBSDK7, Country FROM "
                       "tblAccounting WHERE Accounting = ?1 ORDER BY rowid LIMIT 1"));
    st.bind(1, accounting);
    AccountingCapabilities caps;
    if (!st.step()) {
        return caps;
    }
    const auto flag = [&st](int i) {
        const QVariant v = st.column(i);
        return !v.isNull() && v.toLongLong() != 0;
    };
    caps.found = true;
    caps.UseQBSDK = flag(0);
    caps.UseIFF = flag(1);
    caps.UseTDF = flag(2);
    caps.UseCSV = flag(3);
    caps.UseQBSDK7 = flag(4);
    const QVariant country = st.column(5);
    caps.Country = country.isNull() ? QString() : country.toString();
    return caps;
}

// --- Field names ----------------------------------------------------------------------------

QStringList scanFieldChoices(const QString& accsysPath, const QString& accounting) {
    Database acc = Database::open(accsysPath);
    Statement st = acc.prepare(
        QStringLiteral("SELECT Field FROM tblImport WHERE Accounting = ?1 AND Control = "
                       "'cmbItemScan0' ORDER BY rowid"));
    st.bind(1, accounting);
    QStringList fields;
    while (st.step()) {
        fields << st.column(0).toString();
    }
    return fields;
}

DescriptionChoices descriptionFieldChoices(const QString& accsysPath, const QString& accounting) {
    Database acc = Database::open(accsysPath);
    Statement st = acc.prepare(
        QStringLiteral("SELECT Field, [default] FROM tblImport WHERE Accounting = ?1 AND "
                       "Control = 'cmbItemDescrip' ORDER BY rowid"));
    st.bind(1, accounting);
    DescriptionChoices choices;
    while (st.step()) {
        const QString field = st.column(0).toString();
        choices.fields << field;
        const QVariant isDefault = st.column(1);
        if (!isDefault.isNull() && isDefault.toLongLong() != 0) {
            choices.defaultField = field;
        }
    }
    return choices;
}

QString returnFieldOf(const QString& accsysPath, const QString& accounting) {
    Database acc = Database::open(accsysPath);
    Statement st = acc.prepare(
        QStringLiteral("SELECT Field FROM tblImport WHERE Accounting = ?1 AND Control = "
                       "'txtItemRet' ORDER BY rowid LIMIT 1"));
    st.bind(1, accounting);
    return st.step() ? st.column(0).toString() : QString();
}

bool isFieldOfAccounting(const QString& accsysPath, const QString& accounting,
                         const QString& field) {
    Database acc = Database::open(accsysPath);
    Statement st = acc.prepare(
        QStringLiteral("SELECT 1 FROM tblImport WHERE Accounting = ?1 AND Field = ?2 LIMIT 1"));
    st.bind(1, accounting);
    st.bind(2, field);
    return st.step();
}

QStringList fieldsOfAccounting(const QString& accsysPath, const QString& accounting) {
    Database acc = Database::open(accsysPath);
    Statement st = acc.prepare(
        QStringLiteral("SELECT Field FROM tblImport WHERE Accounting = ?1 AND Field IS NOT NULL "
                       "ORDER BY rowid"));
    st.bind(1, accounting);
    QStringList fields;
    while (st.step()) {
        const QString field = st.column(0).toString();
        if (!fields.contains(field, Qt::CaseInsensitive)) {
            fields << field;
        }
    }
    return fields;
}

QStringList delimitedColumnNames(const QString& path, QChar delimiter) {
    TextLineReader reader(path);
    reader.setMaxLineBytes(64 * 1024);
    DelimitedRecordReader records(reader, path, delimiter, 64 * 1024);
    if (!records.next()) {
        return {};
    }
    QStringList names;
    for (QStringView field : records.fields()) {
        names << field.toString();
    }
    return names;
}

QStringList delimitedColumnChoices(const QString& path, QChar delimiter, bool header) {
    const QStringList names = delimitedColumnNames(path, delimiter);
    if (header) {
        return names;
    }
    QStringList columns;
    for (qsizetype i = 1; i <= names.size(); ++i) {
        columns << QStringLiteral("Column %1").arg(i);
    }
    return columns;
}

int delimitedColumnOf(const QStringList& choices, const QString& choice) {
    const QString wanted = choice.trimmed();
    bool number = false;
    const int n = wanted.toInt(&number);
    if (number) {
        return n >= 1 && n <= choices.size() ? n : 0;
    }
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (qsizetype i = 0; i < choices.size(); ++i) {
            if (choices.at(i).compare(wanted, cs) == 0) {
                return static_cast<int>(i + 1);
            }
        }
    }
    static const QString kColumn = QStringLiteral("Column ");
    if (wanted.startsWith(kColumn, Qt::CaseInsensitive)) {
        const int k = wanted.mid(kColumn.size()).toInt(&number);
        if (number && k >= 1 && k <= choices.size()) {
            return k;
        }
    }
    return 0;
}

QString importCountsText(const ImportResult& c) {
    return QStringLiteral("added %1, updated %2, deleted %3, rejected %4, excluded %5")
        .arg(c.added)
        .arg(c.updated)
        .arg(c.deleted)
        .arg(c.rejected)
        .arg(c.excluded);
}

// --- The field extractor -------------------------------------------------------------------

QString GetDelimitedField(QString& line, int position, int delimiterCode) {
    if (position == 0) {
        return QString();
    }
    const QStringView trimmed = trimSpaces(line);
    if (trimmed.size() != line.size()) {
        line = trimmed.toString();
    }
    return extractField(line, position, QChar(delimiterCode)).toString();
}

// --- Imports and previews ------------------------------------------------------------------

ImportResult ImportIifFile(const IifSource& source, const ImportTarget& target,
                           const ProgressCallback& progress) {
    IifItemReader reader(source, target.accsysPath);
    return importItems(reader, target, progress);
}

ImportResult ImportCustomFile(const QString& path, QChar delimiter, const ImportTarget& target,
                              const ProgressCallback& progress, const DelimitedColumns& columns) {
    DelimitedItemReader reader(path, delimiter, columns);
    return importItems(reader, target, progress);
}

qint64 LoadIifPreview(const IifSource& source, const QString& localDatabasePath,
                      const QString& accsysPath, const ProgressCallback& progress) {
    IifItemReader reader(source, accsysPath);
    return previewItems(reader, localDatabasePath, progress);
}

qint64 LoadDelimitedPreview(const QString& path, QChar delimiter, const QString& localDatabasePath,
                            const ProgressCallback& progress, const DelimitedColumns& columns) {
    DelimitedItemReader reader(path, delimiter, columns);
    return previewItems(reader, localDatabasePath, progress);
}

void forEachPreviewRow(const QString& localDatabasePath,
                       const std::function<void(const PreviewRow&)>& each) {
    Database db = Database::open(localDatabasePath);
    Statement st =
        db.prepare(QStringLiteral("SELECT PrevScan, PrevReturn, Unit FROM tblPreview ORDER BY "
                                  "rowid"));
    while (st.step()) {
        const QVariant unit = st.column(2);
        each(PreviewRow{st.column(0).toString(), st.column(1).toString(),
                        unit.isNull() ? 0.0 : unit.toDouble()});
    }
}

QList<PreviewRow> readPreviewRows(const QString& localDatabasePath) {
    QList<PreviewRow> rows;
    forEachPreviewRow(localDatabasePath, [&rows](const PreviewRow& row) { rows.append(row); });
    return rows;
}

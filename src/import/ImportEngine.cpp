// The import engine: source kinds, accsys.mdb field lists, the IIF and custom delimited
// imports and the preview builders.
#include "import/ImportEngine.h"

#include "core/AppError.h"
#include "import/ImportSupport.h"
#include "import/ImportWriter.h"
#include "import/ScanEntry.h"
#include "store/TextFile.h"

using namespace import_detail;

namespace {

const QString kPreparing = QStringLiteral("Preparing To Import File...");
const QString kImporting = QStringLiteral("Importing File...");
const QString kProcessing = QStringLiteral("Processing Item List");
const QString kLoadingPreview = QStringLiteral("Loading Import File for Preview");
const QString kDoneIif = QStringLiteral("Done!");
const QString kDoneCustom = QStringLiteral("Done");

constexpr QChar kTab = u'\t';
constexpr int kIifScanLimit = 100;
constexpr int kIifReturnLimit = 160;
constexpr int kIifDescriptionLimit = 253;
// A custom file's values are cut to the lengths an entry may have.
constexpr int kCustomReturnLimit = ScanEntryLimits::kReturnValue;
constexpr int kCustomScanLimit = ScanEntryLimits::kScanValue;
constexpr int kCustomDescriptionLimit = ScanEntryLimits::kDescription;

// The smaller of a limit and a field's size (0: no size).
int within(int limit, int fieldSize) {
    return fieldSize > 0 ? std::min(limit, fieldSize) : limit;
}

QStringView orBlank(QStringView v) {
    return v.isEmpty() ? QStringView(u" ") : v;
}

AppError lineTooLong(const QString& path, qint64 lineNumber) {
    return AppError(ErrNo::kPathFileAccessError,
                    QStringLiteral("Line %1 of %2 is longer than %3 bytes: this is not an item "
                                   "list. Nothing was imported.")
                        .arg(lineNumber)
                        .arg(path)
                        .arg(kMaxLineBytes));
}

// A file that shrank or grew while it was read (truncated, deleted and replaced, still being
// written) gave lines that may belong to no consistent list: nothing of it is kept.
void expectWholeFileRead(const TextLineReader& reader, const QString& path) {
    if (reader.position() != reader.size()) {
        throw AppError(ErrNo::kDeviceIoError,
                       QStringLiteral("The file %1 changed while it was read. Nothing was "
                                      "imported.")
                           .arg(path));
    }
}

// Rows of tblImportErrors, each value cut to its field so the row always fits.
class ErrorRows {
public:
    explicit ErrorRows(Database& db)
        : m_insert(db.prepare(QStringLiteral(
              "INSERT INTO tblImportErrors (ErrorDescription, ScanCode, ReturnCode, Unit) "
              "VALUES (?1, ?2, ?3, 1)"))),
          m_sizes(db) {}

    void add(const QString& description, QStringView scan, QStringView ret) {
        m_insert.bindText(1, ErrorFieldSizes::cut(description, m_sizes.description));
        m_insert.bindText(2, orBlank(ErrorFieldSizes::cut(scan, m_sizes.scan)));
        m_insert.bindText(3, orBlank(ErrorFieldSizes::cut(ret, m_sizes.ret)));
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
    SqliteImportWriter(Database& db, bool setScan) : m_errors(db), m_entries(db, setScan) {}

    void put(QStringView scan, QStringView ret, QStringView description) override {
        if (const QString nul = nulCharacterError(scan, ret, description); !nul.isEmpty()) {
            error(nul, scan, ret);
            return;
        }
        m_entries.put(scan, ret, description, m_counts);
    }
    void remove(QStringView scan) override { m_counts.deleted += m_entries.remove(scan); }
    void error(const QString& description, QStringView scan, QStringView ret) override {
        m_errors.add(description, withoutNul(scan), withoutNul(ret));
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

qint64 tableCount(Database& db, const QString& table) {
    Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM ") + table);
    return st.step() ? st.column(0).toLongLong() : 0;
}

// The pieces of a custom line: return, scan and description, split at every delimiter.
struct CustomLine {
    QStringView ret;
    QStringView scan;
    QStringView description;
};

CustomLine splitCustomLine(QStringView line, QChar delimiter) {
    QStringView pieces[3];
    qsizetype from = 0;
    for (int i = 0; i < 3 && from <= line.size(); ++i) {
        const qsizetype at = line.indexOf(delimiter, from);
        if (at < 0) {
            pieces[i] = line.sliced(from);
            break;
        }
        pieces[i] = line.sliced(from, at - from);
        from = at + 1;
    }
    return {trimSpaces(pieces[0]), trimSpaces(pieces[1]), trimSpaces(pieces[2])};
}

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

int sourceKindOf(const QString& source, const AccountingCapabilities& caps) {
    if (source.size() > 6 && source.right(6).toLower() == u".qbxml" && caps.UseQBSDK) {
        return SourceKind::kQuickBooks;
    }
    if (source.size() <= 4) {
        return SourceKind::kNone;
    }
    const QString ending = source.right(4).toLower();
    if (ending == u".qbw" && caps.UseQBSDK) {
        return SourceKind::kQuickBooks;
    }
    if (ending == u".iif" && caps.UseIFF) {
        return SourceKind::kIif;
    }
    if (ending == u".txt" && caps.UseTDF) {
        return SourceKind::kTab;
    }
    if (ending == u".csv" && caps.UseCSV) {
        return SourceKind::kComma;
    }
    return SourceKind::kNone;
}

QChar delimiterOfKind(int kind) {
    if (kind == SourceKind::kTab) {
        return kTab;
    }
    if (kind == SourceKind::kComma) {
        return u',';
    }
    return QChar();
}

bool isIifProductExport(const QString& path) {
    TextLineReader reader(path);
    reader.setMaxLineBytes(64 * 1024);
    QString line;
    for (int i = 0; i < 3; ++i) {
        if (!reader.next(line)) {
            return true; // fewer than three lines
        }
    }
    return line.startsWith(QStringLiteral("!CUSTITEMDICT"));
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

QStringList delimitedColumnNames(const QString& path, QChar delimiter) {
    TextLineReader reader(path);
    reader.setMaxLineBytes(64 * 1024);
    QString line;
    if (!reader.next(line)) {
        return {};
    }
    QStringList names;
    for (QStringView piece : QStringView(line).split(delimiter)) {
        names << trimSpaces(piece).toString();
    }
    return names;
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

// --- Imports -------------------------------------------------------------------------------

ImportResult ImportIifFile(const IifSource& source, const ImportTarget& target,
                           const ProgressCallback& progress) {
    ProgressThrottle bar(progress);
    bar.start(kPreparing, 0);
    TextLineReader reader(source.path);
    reader.setMaxLineBytes(kMaxLineBytes);
    const qint64 lines = reader.lineCount();
    const IifLayout layout = readIifLayout(target.accsysPath, source);

    ImportConnection conn(target.databasePath, target.sharedDatabase, target.busyTimeoutMs);
    Database& db = conn.db();
    Database::Transaction tx(db);
    const qint64 entries = tableCount(db, QStringLiteral("tblScanReturn"));
    db.execute(QStringLiteral("DELETE * from tblImportErrors"));
    const std::unique_ptr<ImportWriter> out = makeImportWriter(db, true);
    const int scanLimit = within(kIifScanLimit, textFieldSize(db, QStringLiteral("tblScanReturn"),
                                                              QStringLiteral("ScanValue")));
    const int returnLimit =
        within(kIifReturnLimit,
               textFieldSize(db, QStringLiteral("tblScanReturn"), QStringLiteral("ReturnValue")));
    const int descriptionLimit =
        within(kIifDescriptionLimit,
               textFieldSize(db, QStringLiteral("tblScanReturn"), QStringLiteral("Descrip")));

    // A progress start above the line count (a large table, a small file) is clamped.
    const qint64 start = roundHalfEven(static_cast<double>(entries) / 100.0);
    bar.start(kImporting, lines, start);

    ImportResult result;
    QString line;
    qint64 lineNumber = 0;
    bool endGroup = false;
    while (reader.next(line)) {
        ++lineNumber;
        if (line.startsWith(u'!')) {
            if (line.startsWith(QLatin1String("!ENDGRP"))) {
                endGroup = true;
                break;
            }
        } else if (line.startsWith(QLatin1String("INVITEM"))) {
            if (reader.lastLineCut()) {
                throw lineTooLong(source.path, lineNumber);
            }
            const QStringView item = trimSpaces(line);
            const bool excluded = layout.excludes(item);
            if (!excluded) {
                const QStringView scan = extractField(item, layout.scanPosition, kTab);
                const QStringView ret = extractField(item, layout.returnPosition, kTab);
                if (scan.isEmpty() || ret.isEmpty()) {
                    if (scan.isEmpty()) {
                        out->error(QStringLiteral("Scan Code is blank"), scan, ret);
                    }
                    if (ret.isEmpty()) {
                        out->error(QStringLiteral("Return Code is blank"), scan, ret);
                    }
                } else if (scan.size() > scanLimit || ret.size() > returnLimit) {
                    if (scan.size() > scanLimit) {
                        out->error(
                            QStringLiteral("Scan Code is longer than %1 characters").arg(scanLimit),
                            scan, ret);
                    }
                    if (ret.size() > returnLimit) {
                        out->error(QStringLiteral("Return Code is longer than %1 characters")
                                       .arg(returnLimit),
                                   scan, ret);
                    }
                } else {
                    const QStringView description =
                        extractField(item, layout.descriptionPosition, kTab);
                    out->put(scan, ret, orBlank(description.left(descriptionLimit)));
                }
            }
        }
        bar.advance(start + lineNumber);
    }
    if (!endGroup) {
        expectWholeFileRead(reader, source.path);
    }
    out->finish(result);
    tx.commit();
    bar.finish(kDoneIif);
    return result;
}

ImportResult ImportCustomFile(const QString& path, QChar delimiter, const ImportTarget& target,
                              const ProgressCallback& progress) {
    ProgressThrottle bar(progress);
    TextLineReader reader(path);
    reader.setMaxLineBytes(kMaxLineBytes);
    const qint64 maximum = roundHalfEven(static_cast<double>(reader.size()) / 128.0) + 1;
    bar.start(kPreparing, maximum);

    ImportConnection conn(target.databasePath, target.sharedDatabase, target.busyTimeoutMs);
    Database& db = conn.db();
    Database::Transaction tx(db);
    bar.start(kProcessing, maximum);
    db.execute(QStringLiteral("Delete From tblImportErrors"));
    const std::unique_ptr<ImportWriter> out = makeImportWriter(db, false);
    const int scanSize =
        textFieldSize(db, QStringLiteral("tblScanReturn"), QStringLiteral("ScanValue"));
    const int returnSize =
        textFieldSize(db, QStringLiteral("tblScanReturn"), QStringLiteral("ReturnValue"));
    const int descriptionLimit =
        within(kCustomDescriptionLimit,
               textFieldSize(db, QStringLiteral("tblScanReturn"), QStringLiteral("Descrip")));

    ImportResult result;
    QString line;
    qint64 lineNumber = 0;
    while (reader.next(line)) {
        ++lineNumber;
        if (reader.lastLineCut()) {
            throw lineTooLong(path, lineNumber);
        }
        const CustomLine parts = splitCustomLine(line, delimiter);
        const QStringView ret = parts.ret.left(kCustomReturnLimit);
        const QStringView scan = parts.scan.left(kCustomScanLimit);
        if (ret == scan) {
            out->remove(scan);
        } else if (!ret.isEmpty() && !scan.isEmpty()) {
            // The values are cut to the import's limits; a database whose fields are
            // narrower still takes no value longer than its field.
            if (scanSize > 0 && scan.size() > scanSize) {
                out->error(QStringLiteral("Scan Value is longer than %1 characters").arg(scanSize),
                           scan, ret);
            } else if (returnSize > 0 && ret.size() > returnSize) {
                out->error(
                    QStringLiteral("Return Value is longer than %1 characters").arg(returnSize),
                    scan, ret);
            } else {
                out->put(scan, ret, orBlank(parts.description.left(descriptionLimit)));
            }
        } else if (!ret.isEmpty()) {
            out->error(QStringLiteral("No Scan Value"), scan, ret);
        } else {
            out->error(QStringLiteral("No Return Value"), scan, ret);
        }
        bar.advance(reader.position() / 128);
    }
    expectWholeFileRead(reader, path);
    out->finish(result);
    tx.commit();
    bar.finish(kDoneCustom);
    return result;
}

// --- Preview builders ----------------------------------------------------------------------

qint64 LoadIifPreview(const IifSource& source, const QString& localDatabasePath,
                      const QString& accsysPath, const ProgressCallback& progress) {
    return buildPreview(localDatabasePath, [&]() -> qint64 {
        ProgressThrottle bar(progress);
        TextLineReader reader(source.path);
        reader.setMaxLineBytes(kMaxLineBytes);
        const qint64 lines = reader.lineCount();
        bar.start(kLoadingPreview, lines);
        ImportConnection conn(localDatabasePath, false, Database::kDefaultBusyTimeoutMs);
        Database& db = conn.db();
        Database::Transaction tx(db);
        db.execute(QStringLiteral("DELETE * from tblPreview"));
        const IifLayout layout = readIifLayout(accsysPath, source);
        const int scanSize =
            textFieldSize(db, QStringLiteral("tblPreview"), QStringLiteral("PrevScan"));
        const int returnSize =
            textFieldSize(db, QStringLiteral("tblPreview"), QStringLiteral("PrevReturn"));
        Statement insert = db.prepare(QStringLiteral(
            "INSERT INTO tblPreview (PrevScan, PrevReturn, Unit) VALUES (?1, ?2, 1)"));

        qint64 rows = 0;
        QString line;
        qint64 lineNumber = 0;
        bool endGroup = false;
        while (reader.next(line)) {
            ++lineNumber;
            if (line.startsWith(u'!')) {
                if (line.startsWith(QLatin1String("!ENDGRP"))) {
                    endGroup = true;
                    break;
                }
            } else {
                if (reader.lastLineCut()) {
                    throw lineTooLong(source.path, lineNumber);
                }
                const QStringView item = trimSpaces(line);
                const bool excluded = layout.excludes(item);
                const QStringView scan = extractField(item, layout.scanPosition, kTab);
                const QStringView ret = extractField(item, layout.returnPosition, kTab);
                if (!excluded && !scan.isEmpty() && !ret.isEmpty()) {
                    insert.bindText(1, scanSize > 0 ? scan.left(scanSize) : scan);
                    insert.bindText(2, returnSize > 0 ? ret.left(returnSize) : ret);
                    insert.step();
                    insert.reset();
                    ++rows;
                }
            }
            bar.advance(lineNumber);
        }
        if (!endGroup) {
            expectWholeFileRead(reader, source.path);
        }
        tx.commit();
        bar.finish(kDoneIif);
        return rows;
    });
}

qint64 LoadDelimitedPreview(const QString& path, QChar delimiter, const QString& localDatabasePath,
                            const ProgressCallback& progress) {
    return buildPreview(localDatabasePath, [&]() -> qint64 {
        ProgressThrottle bar(progress);
        TextLineReader reader(path);
        reader.setMaxLineBytes(kMaxLineBytes);
        const qint64 maximum = reader.size() / 128;
        bar.start(kPreparing, maximum);
        ImportConnection conn(localDatabasePath, false, Database::kDefaultBusyTimeoutMs);
        Database& db = conn.db();
        Database::Transaction tx(db);
        db.execute(QStringLiteral("Delete From tblPreview"));
        bar.start(kProcessing, maximum);
        Statement insert = db.prepare(QStringLiteral(
            "INSERT INTO tblPreview (PrevScan, PrevReturn, Unit) VALUES (?1, ?2, 1)"));
        const QString empty = QStringLiteral("Empty");

        qint64 rows = 0;
        QString line;
        qint64 lineNumber = 0;
        while (reader.next(line)) {
            ++lineNumber;
            if (reader.lastLineCut()) {
                throw lineTooLong(path, lineNumber);
            }
            const CustomLine parts = splitCustomLine(line, delimiter);
            const QStringView ret = parts.ret.left(kCustomReturnLimit);
            const QStringView scan = parts.scan.left(kCustomScanLimit);
            insert.bindText(1, scan.isEmpty() ? QStringView(empty) : scan);
            insert.bindText(2, ret.isEmpty() ? QStringView(empty) : ret);
            insert.step();
            insert.reset();
            ++rows;
            bar.advance(reader.position() / 128);
        }
        expectWholeFileRead(reader, path);
        tx.commit();
        bar.finish(kDoneCustom);
        return rows;
    });
}

QList<PreviewRow> readPreviewRows(const QString& localDatabasePath) {
    Database db = Database::open(localDatabasePath);
    Statement st =
        db.prepare(QStringLiteral("SELECT PrevScan, PrevReturn, Unit FROM tblPreview ORDER BY "
                                  "rowid"));
    QList<PreviewRow> rows;
    while (st.step()) {
        const QVariant unit = st.column(2);
        rows.append(PreviewRow{st.column(0).toString(), st.column(1).toString(),
                               unit.isNull() ? 0.0 : unit.toDouble()});
    }
    return rows;
}

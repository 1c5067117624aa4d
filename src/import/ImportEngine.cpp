// The import engine: source kinds, accsys.mdb field lists, the IIF and custom delimited
// imports and the preview builders.
#include "import/ImportEngine.h"

#include "core/AppError.h"
#include "import/DelimitedRecords.h"
#include "import/ImportSupport.h"
#include "import/ImportWriter.h"
#include "import/ScanEntry.h"
#include "store/TextFile.h"

#include <QHash>

#include <utility>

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

// The limits an entry's values must keep (the smaller of the import's own and the field's).
struct EntryLimits {
    int scan = 0;        // IIF: longer is an error; custom: the field size (0: none)
    int ret = 0;         // the same for the return value
    int description = 0; // cut to this
};

EntryLimits iifLimits(const Database& db) {
    const auto size = [&db](const char* field) {
        return textFieldSize(db, QStringLiteral("tblScanReturn"), QLatin1String(field));
    };
    return EntryLimits{within(kIifScanLimit, size("ScanValue")),
                       within(kIifReturnLimit, size("ReturnValue")),
                       within(kIifDescriptionLimit, size("Descrip"))};
}

EntryLimits customLimits(const Database& db) {
    const auto size = [&db](const char* field) {
        return textFieldSize(db, QStringLiteral("tblScanReturn"), QLatin1String(field));
    };
    return EntryLimits{size("ScanValue"), size("ReturnValue"),
                       within(kCustomDescriptionLimit, size("Descrip"))};
}

// The import's side of the readers: entries and error rows through the engine's writer.
class ImportSink final : public ItemLineSink {
public:
    explicit ImportSink(ImportWriter& out) : m_out(out) {}
    void entry(QStringView scan, QStringView ret, QStringView description, qint64) override {
        m_out.put(scan, ret, description);
    }
    void remove(QStringView scan, qint64) override { m_out.remove(scan); }
    void reject(const QStringList& reasons, QStringView scan, QStringView ret, qint64) override {
        for (const QString& reason : reasons) {
            m_out.error(reason, scan, ret);
        }
    }
    void skip(const QString&, bool excluded, qint64) override {
        if (excluded) {
            ++m_excluded;
        }
    }
    void finish(ImportResult& result) {
        m_out.finish(result);
        result.excluded += m_excluded;
    }

private:
    ImportWriter& m_out;
    qint64 m_excluded = 0;
};

// An IIF value: trimmed of spaces; in double quotes at both ends it loses them and a
// doubled quote inside is one quote. A lone quote or apostrophe at one end stays.
QStringView iifValue(QStringView raw, QString& storage) {
    QStringView v = trimSpaces(raw);
    if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') {
        v = v.sliced(1, v.size() - 2);
        if (v.contains(u"\"\"")) {
            storage = v.toString();
            storage.replace(QStringLiteral("\"\""), QStringLiteral("\""));
            return storage;
        }
    }
    return v;
}

// The columns of one IIF header: each name at its first column (1-based).
class IifHeader {
public:
    void read(QStringView line) {
        m_columns.clear();
        int column = 0;
        for (QStringView name : line.split(kTab)) {
            ++column;
            const QString key = trimSpaces(name).toString().toUpper();
            if (!key.isEmpty() && !m_columns.contains(key)) {
                m_columns.insert(key, column);
            }
        }
    }
    // The column of a name, else the stored position.
    int columnOf(const QString& name, int fallback) const {
        const QString key = name.trimmed().toUpper();
        return key.isEmpty() ? fallback : m_columns.value(key, fallback);
    }

private:
    QHash<QString, int> m_columns;
};

bool isRecord(QStringView line, QLatin1String keyword) {
    return line.startsWith(keyword) &&
           (line.size() == keyword.size() || line[keyword.size()] == kTab ||
            line[keyword.size()] == u' ');
}

// Reads an IIF file into a sink, advancing the bar from `start` by one per line.
void readIifLines(TextLineReader& reader, const QString& path, const IifLayout& layout,
                  const EntryLimits& limits, ItemLineSink& sink, ProgressThrottle& bar,
                  qint64 start) {
    struct Columns {
        int scan, ret, description, kind;
    };
    const auto columnsOf = [&layout](const IifHeader* header) {
        if (!header) {
            return Columns{layout.scanPosition, layout.returnPosition, layout.descriptionPosition,
                           layout.kindPosition};
        }
        return Columns{header->columnOf(layout.scanField, layout.scanPosition),
                       header->columnOf(layout.returnField, layout.returnPosition),
                       header->columnOf(layout.descriptionField, layout.descriptionPosition),
                       header->columnOf(QStringLiteral("INVITEMTYPE"), layout.kindPosition)};
    };
    IifHeader header;
    Columns columns = columnsOf(nullptr);
    QString line;
    QList<QStringView> fields;
    QString scanStore, retStore, descriptionStore, kindStore;
    qint64 lineNumber = 0;
    bool inGroup = false;
    QString group;
    while (reader.next(line)) {
        ++lineNumber;
        if (line.startsWith(u'!')) {
            if (isRecord(line, QLatin1String("!INVITEM"))) {
                header.read(line);
                columns = columnsOf(&header);
            }
            inGroup = false;
        } else if (isRecord(line, QLatin1String("ENDGRP"))) {
            inGroup = false;
        } else if (line.startsWith(QLatin1String("INVITEM"))) {
            if (reader.lastLineCut()) {
                throw lineTooLong(path, lineNumber);
            }
            fields = QStringView(line).split(kTab);
            const auto value = [&fields](int column, QString& storage) {
                return column >= 1 && column <= fields.size()
                           ? iifValue(fields.at(column - 1), storage)
                           : QStringView();
            };
            const QStringView scan = value(columns.scan, scanStore);
            const QStringView ret = value(columns.ret, retStore);
            const QStringView kind = value(columns.kind, kindStore);
            if (inGroup) {
                sink.skip(QStringLiteral("Part of Group %1").arg(group), false, lineNumber);
            } else if (const QString why = iifKindExclusion(kind, layout.excluded);
                       !why.isEmpty()) {
                sink.skip(why, true, lineNumber);
                inGroup = kind == u"GRP";
                group = ret.toString();
            } else {
                if (kind == u"GRP") {
                    inGroup = true;
                    group = ret.toString();
                }
                QStringList problems;
                if (scan.isEmpty() || ret.isEmpty()) {
                    if (scan.isEmpty()) {
                        problems << QStringLiteral("Scan Code is blank");
                    }
                    if (ret.isEmpty()) {
                        problems << QStringLiteral("Return Code is blank");
                    }
                } else {
                    if (scan.size() > limits.scan) {
                        problems << QStringLiteral("Scan Code is longer than %1 characters")
                                        .arg(limits.scan);
                    }
                    if (ret.size() > limits.ret) {
                        problems << QStringLiteral("Return Code is longer than %1 characters")
                                        .arg(limits.ret);
                    }
                }
                if (!problems.isEmpty()) {
                    sink.reject(problems, scan, ret, lineNumber);
                } else {
                    const QStringView description = value(columns.description, descriptionStore);
                    offerEntry(sink, scan, ret, orBlank(description.left(limits.description)),
                               lineNumber);
                }
            }
        }
        bar.advance(start + lineNumber);
    }
    expectWholeFileRead(reader, path);
}

// Reads a delimited file into a sink, advancing the bar by bytes read.
void readDelimitedLines(TextLineReader& reader, const QString& path, QChar delimiter,
                        const DelimitedColumns& columns, const EntryLimits& limits,
                        ItemLineSink& sink, ProgressThrottle& bar) {
    DelimitedRecordReader records(reader, path, delimiter, kMaxLineBytes);
    bool first = true;
    while (records.next()) {
        const qint64 where = records.firstLine();
        // A header whose quote is never closed swallowed the file: that is an error row too.
        if (std::exchange(first, false) && columns.header && !records.quoteNotClosed()) {
            bar.advance(reader.position() / 128);
            continue; // the names of the columns
        }
        const QStringView ret = records.field(columns.returnColumn).left(kCustomReturnLimit);
        const QStringView scan = records.field(columns.scanColumn).left(kCustomScanLimit);
        if (records.quoteNotClosed()) {
            sink.reject({QStringLiteral("Quote Not Closed (line %1)").arg(where)}, scan, ret,
                        where);
        } else if (ret == scan) {
            sink.remove(scan, where);
        } else if (!ret.isEmpty() && !scan.isEmpty()) {
            // The values are cut to the import's limits; a database whose fields are
            // narrower still takes no value longer than its field.
            if (limits.scan > 0 && scan.size() > limits.scan) {
                sink.reject(
                    {QStringLiteral("Scan Value is longer than %1 characters").arg(limits.scan)},
                    scan, ret, where);
            } else if (limits.ret > 0 && ret.size() > limits.ret) {
                sink.reject(
                    {QStringLiteral("Return Value is longer than %1 characters").arg(limits.ret)},
                    scan, ret, where);
            } else {
                const QStringView description = records.field(columns.descriptionColumn);
                offerEntry(sink, scan, ret, orBlank(description.left(limits.description)), where);
            }
        } else if (!ret.isEmpty()) {
            sink.reject({QStringLiteral("No Scan Value")}, scan, ret, where);
        } else {
            sink.reject({QStringLiteral("No Return Value")}, scan, ret, where);
        }
        bar.advance(reader.position() / 128);
    }
    expectWholeFileRead(reader, path);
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
    for (int i = 0; i < 1000 && reader.next(line); ++i) {
        if (isRecord(line, QLatin1String("!INVITEM"))) {
            return true;
        }
    }
    return false;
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
    const EntryLimits limits = iifLimits(db);

    // A progress start above the line count (a large table, a small file) is clamped.
    const qint64 start = roundHalfEven(static_cast<double>(entries) / 100.0);
    bar.start(kImporting, lines, start);
    ImportSink sink(*out);
    readIifLines(reader, source.path, layout, limits, sink, bar, start);
    ImportResult result;
    sink.finish(result);
    tx.commit();
    bar.finish(kDoneIif);
    return result;
}

ImportResult ImportCustomFile(const QString& path, QChar delimiter, const ImportTarget& target,
                              const ProgressCallback& progress, const DelimitedColumns& columns) {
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
    ImportSink sink(*out);
    readDelimitedLines(reader, path, delimiter, columns, customLimits(db), sink, bar);
    ImportResult result;
    sink.finish(result);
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
        PreviewSink sink(db, QStringLiteral("line"));
        readIifLines(reader, source.path, layout, iifLimits(db), sink, bar, 0);
        const qint64 rows = sink.finish();
        tx.commit();
        bar.finish(kDoneIif);
        return rows;
    });
}

qint64 LoadDelimitedPreview(const QString& path, QChar delimiter, const QString& localDatabasePath,
                            const ProgressCallback& progress, const DelimitedColumns& columns) {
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
        PreviewSink sink(db, QStringLiteral("line"));
        readDelimitedLines(reader, path, delimiter, columns, customLimits(db), sink, bar);
        const qint64 rows = sink.finish();
        tx.commit();
        bar.finish(kDoneCustom);
        return rows;
    });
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

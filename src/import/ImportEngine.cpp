// The import engine: delimited column choices, counts, the field extractor, and the file
// imports and previews as readers handed to the driver.
#include "import/ImportEngine.h"

#include "core/AppError.h"
#include "import/DelimitedItemReader.h"
#include "import/DelimitedRecords.h"
#include "import/IifItemReader.h"
#include "import/ImportDriver.h"
#include "import/ImportSupport.h"
#include "store/TextFile.h"

using namespace import_detail;

// --- Field names ----------------------------------------------------------------------------

QStringList delimitedColumnNames(const QString& path, QChar delimiter) {
    TextLineReader reader(path);
    // Both limits bound the work of naming columns: a quote left open in a large file ends in an
    // AppError after about 64K characters, without loading the rest.
    reader.setMaxLineBytes(64 * 1024);
    DelimitedRecordReader records(reader, path, delimiter, 64 * 1024);
    if (!records.next()) {
        return {};
    }
    QStringList names;
    for (QStringView field : records.fields()) {
        // Copied because the views end with `records`, which is local.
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
    // A number is settled here and not tried as a name: among three columns "2" gives 2 and "7"
    // gives 0.
    if (number) {
        return n >= 1 && n <= choices.size() ? n : 0;
    }
    // The exact pass covers all choices before letter case is ignored: among "code" and "CODE",
    // "CODE" gives 2 and "Code" gives 1.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (qsizetype i = 0; i < choices.size(); ++i) {
            if (choices.at(i).compare(wanted, cs) == 0) {
                return static_cast<int>(i + 1);
            }
        }
    }
    static const QString kColumn = QStringLiteral("Column ");
    // Reached only when no choice has this text, so a header name "Column 2" standing third gives
    // 3, while without such a name it gives 2.
    if (wanted.startsWith(kColumn, Qt::CaseInsensitive)) {
        const int k = wanted.mid(kColumn.size()).toInt(&number);
        if (number && k >= 1 && k <= choices.size()) {
            return k;
        }
    }
    return 0;
}

QString importCountsText(const ImportResult& c) {
    // Chained arg() calls fill the lowest marker left, so the order of the calls must follow the
    // numbering.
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
    // Assigned only when trimming removed something. toString() makes its own copy first, since
    // `trimmed` views the text being replaced and must not be used afterwards.
    if (trimmed.size() != line.size()) {
        line = trimmed.toString();
    }
    // Extracts from `line`, not from `trimmed`, and copies the field so that the result does not
    // depend on the caller's string.
    return extractField(line, position, QChar(delimiterCode)).toString();
}

// --- Imports and previews ------------------------------------------------------------------

ImportResult ImportIifFile(const IifSource& source, const ImportTarget& target,
                           const ProgressCallback& progress) {
    // The reader is only constructed here; the file is opened when the driver calls open().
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
    // A preview has no ImportTarget, so the path of accsys.mdb comes as a parameter of its own.
    IifItemReader reader(source, accsysPath);
    return previewItems(reader, localDatabasePath, progress);
}

qint64 LoadDelimitedPreview(const QString& path, QChar delimiter, const QString& localDatabasePath,
                            const ProgressCallback& progress, const DelimitedColumns& columns) {
    // Built with the same arguments as in ImportCustomFile, so both apply the same column choices
    // and header setting.
    DelimitedItemReader reader(path, delimiter, columns);
    return previewItems(reader, localDatabasePath, progress);
}

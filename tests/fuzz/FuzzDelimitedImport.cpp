// Custom tab-delimited and comma-separated item files come from outside: any bytes imported
// and previewed must end in a committed import whose counts add up, or in an AppError that
// changed nothing; never in a crash, a hang or another exception. The preview lists one
// entry row per line the import adds or overwrites with.
#include "ImportFuzzDatabase.h"
#include "core/AppError.h"
#include "import/ImportEngine.h"
#include "store/Database.h"

#include <cstdint>
#include <cstdlib>

namespace {

qint64 countRows(const QString& path, const char* table) {
    Database db = Database::open(path);
    Statement st =
        db.prepare(EngineSql{QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table), {}});
    return st.step() ? st.column(0).toLongLong() : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ImportFuzzDatabase folder;
    static unsigned runs = 0;
    if (++runs % 256 == 0) {
        folder.trim();
    }
    if (size < 1) {
        return 0;
    }
    // The first byte picks the delimiter: a tab (.txt) or a comma (.csv); its other bits
    // whether the first line names the columns, and which columns are read.
    const QChar delimiter = (data[0] & 1) ? QChar(u'\t') : QChar(u',');
    DelimitedColumns columns;
    columns.header = (data[0] & 2) != 0;
    if (data[0] & 4) {
        columns.returnColumn = 1 + ((data[0] >> 3) & 3);
        columns.scanColumn = 1 + ((data[0] >> 5) & 3);
        columns.descriptionColumn = (data[0] >> 7) ? 0 : 3;
    }
    qint64 written = -1;
    const QString path = folder.writeItems(
        QStringLiteral("items.txt"),
        QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    const ImportTarget target{folder.dbPath(), folder.accsysPath(), false, 1000};
    const qint64 before = countRows(folder.dbPath(), "tblScanReturn");
    try {
        const ImportResult r = ImportCustomFile(path, delimiter, target, {}, columns);
        written = r.added + r.updated;
        if (r.added < 0 || r.updated < 0 || r.deleted < 0 ||
            countRows(folder.dbPath(), "tblScanReturn") != before + r.added - r.deleted ||
            countRows(folder.dbPath(), "tblImportErrors") != r.rejected) {
            std::abort();
        }
    } catch (const AppError&) {
        if (countRows(folder.dbPath(), "tblScanReturn") != before) {
            std::abort();
        }
    }
    try {
        const qint64 rows = LoadDelimitedPreview(path, delimiter, folder.dbPath(), {}, columns);
        if (rows != countRows(folder.dbPath(), "tblPreview") ||
            (written >= 0 &&
             written != countRows(folder.dbPath(), "tblPreview WHERE Unit IS NOT NULL"))) {
            std::abort();
        }
    } catch (const AppError&) {
        if (countRows(folder.dbPath(), "tblPreview") != 0) {
            std::abort();
        }
    }
    return 0;
}

// Custom tab-delimited and comma-separated item files come from outside: any bytes imported
// and previewed must end in a committed import whose counts add up, or in an AppError that
// changed nothing; never in a crash, a hang or another exception.
#include "ImportFuzzDatabase.h"
#include "core/AppError.h"
#include "import/ImportEngine.h"
#include "store/Database.h"

#include <cstdint>
#include <cstdlib>

namespace {

qint64 countRows(const QString& path, const char* table) {
    Database db = Database::open(path);
    Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table));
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
    // The first byte picks the delimiter: a tab (.txt) or a comma (.csv).
    const QChar delimiter = (data[0] & 1) ? QChar(u'\t') : QChar(u',');
    const QString path = folder.writeItems(
        QStringLiteral("items.txt"),
        QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    const ImportTarget target{folder.dbPath(), folder.accsysPath(), false, 1000};
    const qint64 before = countRows(folder.dbPath(), "tblScanReturn");
    try {
        const ImportResult r = ImportCustomFile(path, delimiter, target);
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
        const qint64 rows = LoadDelimitedPreview(path, delimiter, folder.dbPath());
        if (rows != countRows(folder.dbPath(), "tblPreview")) {
            std::abort();
        }
    } catch (const AppError&) {
        if (countRows(folder.dbPath(), "tblPreview") != 0) {
            std::abort();
        }
    }
    return 0;
}

// IIF item exports come from outside: any bytes imported and previewed must end either in a
// committed import whose counts add up, or in an AppError that changed nothing; never in a
// crash, a hang or another exception.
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
    const QString path = folder.writeItems(
        QStringLiteral("items.iif"),
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const IifSource source{path, QStringLiteral("QuickBooks"), QStringLiteral("CUSTFLD1"),
                           QStringLiteral("NAME")};
    const ImportTarget target{folder.dbPath(), folder.accsysPath(), false, 1000};
    const qint64 before = countRows(folder.dbPath(), "tblScanReturn");
    qint64 written = -1;
    try {
        const ImportResult r = ImportIifFile(source, target);
        written = r.added + r.updated;
        if (r.deleted != 0 || r.added < 0 || r.updated < 0 ||
            countRows(folder.dbPath(), "tblScanReturn") != before + r.added ||
            countRows(folder.dbPath(), "tblImportErrors") != r.rejected) {
            std::abort();
        }
    } catch (const AppError&) {
        if (countRows(folder.dbPath(), "tblScanReturn") != before) {
            std::abort();
        }
    }
    try {
        // The preview lists one entry row per line the import adds or overwrites with.
        LoadIifPreview(source, folder.dbPath(), folder.accsysPath());
        if (written >= 0 &&
            written != countRows(folder.dbPath(), "tblPreview WHERE Unit IS NOT NULL")) {
            std::abort();
        }
    } catch (const AppError&) {
        if (countRows(folder.dbPath(), "tblPreview") != 0) {
            std::abort();
        }
    }
    return 0;
}

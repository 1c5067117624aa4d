// Storing item lists read from an accounting program.
#include "import/ItemListImport.h"

#include "core/AppError.h"
#include "import/ImportSupport.h"
#include "store/Database.h"

using namespace import_detail;

namespace {

const QString kProcessingItems = QStringLiteral("Processing Item List");
const QString kPreparingPreview = QStringLiteral("Preparing Preview");
const QString kDone = QStringLiteral("Done");

QString cutTo(const QString& v, int size) {
    return size > 0 ? v.left(size) : v;
}

} // namespace

ImportResult ImportItemList(const ItemListSource& items, qint64 count, const ImportTarget& target,
                            const ProgressCallback& progress) {
    ProgressThrottle bar(progress);
    ImportConnection conn(target.databasePath, target.sharedDatabase, target.busyTimeoutMs);
    Database& db = conn.db();
    Database::Transaction tx(db);
    bar.start(kProcessingItems, count);
    db.execute(QStringLiteral("Delete From tblImportErrors"));

    const auto size = [&db](const char* table, const char* field) {
        return textFieldSize(db, QString::fromLatin1(table), QString::fromLatin1(field));
    };
    const int scanSize = size("tblScanReturn", "ScanValue");
    const int returnSize = size("tblScanReturn", "ReturnValue");
    const int descriptionSize = size("tblScanReturn", "Descrip");
    const int errorTextSize = size("tblImportErrors", "ErrorDescription");
    const int errorScanSize = size("tblImportErrors", "ScanCode");
    const int errorReturnSize = size("tblImportErrors", "ReturnCode");

    Statement update = db.prepare(QStringLiteral(
        "UPDATE tblScanReturn SET ReturnValue = ?2, Unit = 1, Descrip = ?3 WHERE ScanValue = ?1 "
        "RETURNING 1"));
    Statement insert = db.prepare(QStringLiteral(
        "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit, Descrip) VALUES (?1, ?2, 1, "
        "?3)"));
    Statement error = db.prepare(QStringLiteral(
        "INSERT INTO tblImportErrors (ErrorDescription, ScanCode, ReturnCode, Unit) VALUES (?1, "
        "?2, ?3, ?4)"));
    ImportResult result;
    const auto reject = [&](const QString& why, const QVariant& scan, const QString& ret,
                            int unit = 0) {
        error.bind(1, cutTo(why, errorTextSize));
        error.bind(2, scan.isNull() ? scan : QVariant(cutTo(scan.toString(), errorScanSize)));
        error.bind(3, cutTo(ret, errorReturnSize));
        error.bind(4, unit);
        error.step();
        error.reset();
        ++result.rejected;
    };

    qint64 position = 0;
    items([&](const ItemListRecord& item) {
        if (!item.excluded.isEmpty()) {
            ++result.excluded;
        } else if (item.scanMissing) {
            reject(QStringLiteral("Custom Field is not Found"), QVariant(), item.returnValue);
        } else if (item.scan.trimmed().isEmpty()) {
            // Worded and written as the file imports write a blank scan code.
            reject(QStringLiteral("Scan Code is blank"), QStringLiteral(" "), item.returnValue, 1);
        } else if (scanSize > 0 && item.scan.size() > scanSize) {
            reject(QStringLiteral("Scan Value is longer than %1 characters").arg(scanSize),
                   item.scan, item.returnValue);
        } else if (returnSize > 0 && item.returnValue.size() > returnSize) {
            reject(QStringLiteral("Return Value is longer than %1 characters").arg(returnSize),
                   item.scan, item.returnValue);
        } else {
            const QString description = cutTo(item.description, descriptionSize);
            update.bind(1, item.scan);
            update.bind(2, item.returnValue);
            update.bind(3, description);
            const bool found = update.step();
            update.reset();
            if (found) {
                ++result.updated;
            } else {
                insert.bind(1, item.scan);
                insert.bind(2, item.returnValue);
                insert.bind(3, description);
                insert.step();
                insert.reset();
                ++result.added;
            }
        }
        bar.advance(++position);
    });
    tx.commit();
    bar.finish(kDone);
    return result;
}

qint64 LoadItemListPreview(const ItemListSource& items, qint64 count,
                           const QString& localDatabasePath, const ProgressCallback& progress) {
    return buildPreview(localDatabasePath, [&]() -> qint64 {
        ProgressThrottle bar(progress);
        ImportConnection conn(localDatabasePath, false, Database::kDefaultBusyTimeoutMs);
        Database& db = conn.db();
        Database::Transaction tx(db);
        db.execute(QStringLiteral("Delete From tblPreview"));
        bar.start(kPreparingPreview, count);
        // The same checks as ImportItemList, against the same table layout.
        const int scanSize =
            textFieldSize(db, QStringLiteral("tblScanReturn"), QStringLiteral("ScanValue"));
        const int returnSize =
            textFieldSize(db, QStringLiteral("tblScanReturn"), QStringLiteral("ReturnValue"));
        PreviewSink sink(db, QStringLiteral("item"));
        qint64 position = 0;
        items([&](const ItemListRecord& item) {
            ++position;
            if (!item.excluded.isEmpty()) {
                sink.skip(item.excluded, true, position);
            } else if (item.scanMissing) {
                sink.reject({QStringLiteral("Custom Field is not Found")}, {}, item.returnValue,
                            position);
            } else if (item.scan.trimmed().isEmpty()) {
                sink.reject({QStringLiteral("Scan Code is blank")}, QStringLiteral(" "),
                            item.returnValue, position);
            } else if (scanSize > 0 && item.scan.size() > scanSize) {
                sink.reject(
                    {QStringLiteral("Scan Value is longer than %1 characters").arg(scanSize)},
                    item.scan, item.returnValue, position);
            } else if (returnSize > 0 && item.returnValue.size() > returnSize) {
                sink.reject(
                    {QStringLiteral("Return Value is longer than %1 characters").arg(returnSize)},
                    item.scan, item.returnValue, position);
            } else {
                sink.entry(item.scan, item.returnValue, item.description, position);
            }
            bar.advance(position);
        });
        const qint64 rows = sink.finish();
        tx.commit();
        bar.finish(kDone);
        return rows;
    });
}

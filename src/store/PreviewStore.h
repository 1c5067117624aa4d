// The preview of a mapping, tblPreview of the local database, as the preview window walks
// it: one row at a time in the order the rows were written (row ids), forwards and back.
#pragma once

#include <QVariant>

#include <optional>

class Database;

struct PreviewRow {
    qint64 key = 0; // the row id: where the next or previous row is found
    QVariant prevScan;
    QVariant prevReturn;
    QVariant unit; // null on a line the import would not write
};

class PreviewStore {
public:
    explicit PreviewStore(Database& db);

    std::optional<PreviewRow> first();
    std::optional<PreviewRow> last();
    // The row after (before) the one with row id `key`; none at the end (start).
    std::optional<PreviewRow> after(qint64 key);
    std::optional<PreviewRow> before(qint64 key);

private:
    std::optional<PreviewRow> one(const QString& sql, const std::optional<qint64>& key);

    Database& m_db;
};

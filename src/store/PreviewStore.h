// The preview of a mapping, tblPreview of the local database, as the preview window walks
// it: one row at a time in the order the rows were written (row ids), forwards and back.
#pragma once

#include "store/EngineSql.h"

#include <QVariant>

#include <optional>

class Database;

struct PreviewEntry {
    qint64 key = 0; // the row id: where the next or previous row is found
    QVariant prevScan;
    QVariant prevReturn;
    QVariant unit; // null on a line the import would not write
};

class PreviewStore {
public:
    explicit PreviewStore(Database& db);

    std::optional<PreviewEntry> first();
    std::optional<PreviewEntry> last();
    // The row after (before) the one with row id `key`; none at the end (start).
    std::optional<PreviewEntry> after(qint64 key);
    std::optional<PreviewEntry> before(qint64 key);

private:
    std::optional<PreviewEntry> one(const EngineSql& sql, const std::optional<qint64>& key);

    Database& m_db;
};

// The lines the last import rejected, tblImportErrors, as the rejected lines window reads
// them: counted, and read in the order they were written, a batch at a time after the last
// row read, so that a long list costs no more than the part seen.
#pragma once

#include <QVariant>

#include <vector>

class Database;

struct ImportErrorRow {
    qint64 key = 0; // the row id: where the next batch starts
    QVariant errorDescription;
    QVariant scanCode;
    QVariant returnCode;
    QVariant unit;
};

class ImportErrorStore {
public:
    explicit ImportErrorStore(Database& db);

    qint64 count();
    // Up to `limit` rows with row ids above `afterKey` (0: from the first), in row id order.
    std::vector<ImportErrorRow> rowsAfter(qint64 afterKey, int limit);

private:
    Database& m_db;
};

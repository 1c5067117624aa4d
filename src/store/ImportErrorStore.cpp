// Reading tblImportErrors.
#include "store/ImportErrorStore.h"

#include "store/Database.h"
#include "store/EngineSql.h"

namespace {

using namespace ProgramName;

const EngineSql kCount{QStringLiteral("SELECT COUNT(*) FROM tblImportErrors"),
                       QStringLiteral("SELECT count(*) FROM %1").arg(pgName(kImportErrors))};
// rowsAfter() reads the columns by position, so both texts must select the same five in the same
// order. Both also take the key first and the limit second.
const EngineSql kRowsAfter{
    QStringLiteral("SELECT rowid, ErrorDescription, ScanCode, ReturnCode, Unit FROM "
                   "tblImportErrors WHERE rowid > ? ORDER BY rowid LIMIT ?"),
    QStringLiteral("SELECT rowid, %1, %2, %3, %4 FROM %5 WHERE rowid > $1 ORDER BY rowid LIMIT $2")
        .arg(pgName(kErrorDescription), pgName(kScanCode), pgName(kReturnCode), pgName(kUnit),
             pgName(kImportErrors))};

} // namespace

// Only a reference is kept, so the database must outlive this store.
ImportErrorStore::ImportErrorStore(Database& db) : m_db(db) {}

qint64 ImportErrorStore::count() {
    Statement st = m_db.prepare(kCount);
    return st.step() ? st.column(0).toLongLong() : 0;
}

// The key need not belong to an existing row. With row ids 1, 2 and 5 and a limit of 2, key 0
// gives 1 and 2, then key 2 gives 5.
std::vector<ImportErrorRow> ImportErrorStore::rowsAfter(qint64 afterKey, int limit) {
    Statement st = m_db.prepare(kRowsAfter);
    st.bind(1, afterKey);
    st.bind(2, limit);
    std::vector<ImportErrorRow> rows;
    while (st.step()) {
        rows.push_back(
            {st.column(0).toLongLong(), st.column(1), st.column(2), st.column(3), st.column(4)});
    }
    return rows;
}

// Reading tblImportErrors.
#include "store/ImportErrorStore.h"

#include "store/Database.h"

namespace {

const QString kCount = QStringLiteral("SELECT COUNT(*) FROM tblImportErrors");
const QString kRowsAfter = QStringLiteral(
    "SELECT rowid, ErrorDescription, ScanCode, ReturnCode, Unit FROM tblImportErrors WHERE rowid > "
    "? ORDER BY rowid LIMIT ?");

} // namespace

ImportErrorStore::ImportErrorStore(Database& db) : m_db(db) {}

qint64 ImportErrorStore::count() {
    Statement st = m_db.prepare(kCount);
    return st.step() ? st.column(0).toLongLong() : 0;
}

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

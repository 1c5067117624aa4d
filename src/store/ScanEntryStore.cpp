// A single entry of tblScanReturn, written in one transaction.
#include "store/ScanEntryStore.h"

namespace {

const QString kTable = QStringLiteral("tblScanReturn");

// Only whether a row comes back matters, so a constant is selected and the search stops at the
// first match.
const QString kExistsSql =
    QStringLiteral("SELECT 1 FROM tblScanReturn WHERE ScanValue = ?1 COLLATE NOCASE LIMIT 1");
// Parameters ?1 to ?4 mean the same here as in the insert, which lets run() bind both alike.
// ScanValue is left out of the SET list, so the stored spelling survives.
const QString kUpdateSql =
    QStringLiteral("UPDATE tblScanReturn SET ReturnValue = ?2, Descrip = ?3, Unit = ?4 "
                   "WHERE ScanValue = ?1 COLLATE NOCASE");
const QString kInsertSql =
    QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                   "VALUES (?1, ?2, ?3, ?4)");
const QString kReturnValueSql = QStringLiteral(
    "SELECT ReturnValue FROM tblScanReturn WHERE ScanValue = ?1 COLLATE NOCASE LIMIT 1");

} // namespace

ScanEntryStore::ScanEntryStore(const QString& databasePath, int busyTimeoutMs)
    : m_db(Database::open(databasePath, busyTimeoutMs)) {}

// Only text fields report a size; a field of another type, or one the table lacks, stays at 0.
ScanEntryFieldSizes ScanEntryStore::fieldSizes() const {
    ScanEntryFieldSizes sizes;
    for (const FieldInfo& f : m_db.fields(kTable)) {
        const int size = f.type == FieldType::kText ? f.size : 0;
        if (f.name.compare(QStringLiteral("ScanValue"), Qt::CaseInsensitive) == 0) {
            sizes.scanValue = size;
        } else if (f.name.compare(QStringLiteral("ReturnValue"), Qt::CaseInsensitive) == 0) {
            sizes.returnValue = size;
        } else if (f.name.compare(QStringLiteral("Descrip"), Qt::CaseInsensitive) == 0) {
            sizes.description = size;
        }
    }
    return sizes;
}

bool ScanEntryStore::exists(const QString& scanValue) {
    Statement find = m_db.prepare(kExistsSql);
    find.bind(1, scanValue);
    return find.step();
}

// Binds by the numbering both write statements share; a statement passed here must use ?1 to ?4 in
// that order.
void ScanEntryStore::run(const QString& sql, const ScanEntry& entry) {
    Statement st = m_db.prepare(sql);
    st.bind(1, entry.scanValue);
    st.bind(2, entry.returnValue);
    st.bind(3, entry.description);
    st.bind(4, entry.unit);
    st.step();
}

// The lookup and the write it decides on share one transaction. With "ABC" stored, writing "abc"
// answers Exists if `update` is false; otherwise the row keeps "ABC", takes the other values, and
// the answer is Updated.
ScanEntryResult ScanEntryStore::write(const ScanEntry& entry, bool update) {
    Database::Transaction tx(m_db);
    ScanEntryResult result = ScanEntryResult::Added;
    if (exists(entry.scanValue)) {
        if (!update) {
            // Leaves without a commit, which loses nothing because only a lookup has run.
            return ScanEntryResult::Exists;
        }
        run(kUpdateSql, entry);
        result = ScanEntryResult::Updated;
    } else {
        run(kInsertSql, entry);
    }
    tx.commit();
    return result;
}

// An entry stored with an empty return value gives the same answer as no entry, so this cannot
// serve as an existence test.
QString ScanEntryStore::storedReturnValue(const QString& scanValue) {
    Statement find = m_db.prepare(kReturnValueSql);
    find.bind(1, scanValue);
    return find.step() ? find.column(0).toString() : QString();
}

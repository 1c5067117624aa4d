// Walking tblPreview by row id.
#include "store/PreviewStore.h"

#include "store/Database.h"

namespace {

// The preview lives in the local database only: none of these has a server text.
const EngineSql kFirst{QStringLiteral("SELECT rowid, PrevScan, PrevReturn, Unit FROM tblPreview "
                                      "ORDER BY rowid LIMIT 1"),
                       {}};
const EngineSql kLast{QStringLiteral("SELECT rowid, PrevScan, PrevReturn, Unit FROM tblPreview "
                                     "ORDER BY rowid DESC LIMIT 1"),
                      {}};
// The strict > skips the entry at the key and needs no row to hold that key: with row ids 3, 5 and
// 9, both 5 and 7 lead to 9.
const EngineSql kAfter{QStringLiteral("SELECT rowid, PrevScan, PrevReturn, Unit FROM tblPreview "
                                      "WHERE rowid > ?1 ORDER BY rowid LIMIT 1"),
                       {}};
// DESC makes the limit pick the nearest lower row: before 9, ids 3 and 5 give 5, where ascending
// order would give 3.
const EngineSql kBefore{QStringLiteral("SELECT rowid, PrevScan, PrevReturn, Unit FROM tblPreview "
                                       "WHERE rowid < ?1 ORDER BY rowid DESC LIMIT 1"),
                        {}};

} // namespace

PreviewStore::PreviewStore(Database& db) : m_db(db) {}

// The key must be set exactly when the query has a ?1, as in kAfter and kBefore.
std::optional<PreviewEntry> PreviewStore::one(const EngineSql& sql,
                                              const std::optional<qint64>& key) {
    Statement st = m_db.prepare(sql);
    if (key) {
        st.bind(1, *key);
    }
    // No row means an empty table or, with a key, that the walk has reached its end.
    if (!st.step()) {
        return std::nullopt;
    }
    // Read by position, so all four queries must select the same columns in this order.
    return PreviewEntry{st.column(0).toLongLong(), st.column(1), st.column(2), st.column(3)};
}

std::optional<PreviewEntry> PreviewStore::first() {
    return one(kFirst, std::nullopt);
}

std::optional<PreviewEntry> PreviewStore::last() {
    return one(kLast, std::nullopt);
}

std::optional<PreviewEntry> PreviewStore::after(qint64 key) {
    return one(kAfter, key);
}

std::optional<PreviewEntry> PreviewStore::before(qint64 key) {
    return one(kBefore, key);
}

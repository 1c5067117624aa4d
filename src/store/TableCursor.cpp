// The table cursor: navigation by row id, the PrimaryKey index and Seek.
#include "store/TableCursor.h"

#include "store/SqlDialect.h"

namespace store_detail {

// Walks a table in row id order, fetching one row per query and keeping a copy of it. Opening
// resolves the stored table name, reads the columns and stands on the first row; each move then
// asks for the nearest row beyond the remembered id. The state and m_rowid together form the
// position, and both must be set consistently, since the end tests and the moves read them as a
// pair. Seeking needs an index chosen beforehand, while a search by condition does not.
std::unique_ptr<CursorBase> TableCursor::open(const ConnectionPtr& c, const QString& name,
                                              bool readOnly) {
    QString stored = storedTableName(c, name);
    if (stored.isEmpty()) {
        throw AppError(ErrNo::kTableNotFound,
                       QStringLiteral("Cannot find the table '%1' in '%2'.").arg(name, c->path));
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<TableCursor> t(new TableCursor(c, std::move(stored), readOnly));
    if (!t->takeRow(t->prepared(t->m_firstStmt, QStringLiteral("ORDER BY rowid LIMIT 1")))) {
        // m_rowid is still 0 here, which marks the table as empty for atEOF and atBOF.
        t->m_state = State::AfterLast;
    }
    return t;
}

TableCursor::TableCursor(const ConnectionPtr& c, QString table, bool readOnly)
    : CursorBase(c, readOnly) {
    m_table = std::move(table);
    // The order of this list fixes both the select list and the places of the values in m_current.
    m_tableCols = tableColumns(c, m_table);
    for (int i = 0; i < m_tableCols.size(); ++i) {
        addColumn(m_tableCols[i].name, i);
    }
}

void TableCursor::release() {
    // Assigning an empty Stmt finalises the old one. The four navigation statements are prepared
    // again on their next use; the seek statement is built by setIndex.
    m_seekStmt = Stmt();
    m_nextStmt = Stmt();
    m_prevStmt = Stmt();
    m_firstStmt = Stmt();
    m_lastStmt = Stmt();
}

QString TableCursor::selectList() const {
    // The row id comes first, so field i of the table is result column i + 1, as takeRow reads it.
    QString s = QStringLiteral("rowid");
    for (const ColumnInfo& c : m_tableCols) {
        s += QStringLiteral(", ") + quoteIdentifier(c.name);
    }
    return s;
}

// Prepares a navigation statement on first use and keeps it for the next moves.
Stmt& TableCursor::prepared(Stmt& st, const QString& tail, const QString& serverTail) {
    // The tail counts only while the slot is empty, so each slot must always be used with the same
    // tail.
    if (!st) {
        const QString head =
            QStringLiteral("SELECT %1 FROM %2 ").arg(selectList(), quoteIdentifier(m_table));
        st =
            Stmt(m_conn, EngineSql{head + tail, head + (serverTail.isEmpty() ? tail : serverTail)});
    }
    // This also clears the parameters, so a caller has to bind after calling prepared, not before.
    st.reset();
    return st;
}

// Loads the row a statement stands on; false when it has none.
bool TableCursor::takeRow(Stmt& st) {
    if (!st.step()) {
        // The id and values of the previous row stay as they were; the caller decides what the new
        // position is.
        st.reset();
        return false;
    }
    m_rowid = st.column(0).toLongLong();
    m_current.resize(m_tableCols.size());
    for (int i = 0; i < m_tableCols.size(); ++i) {
        m_current[i] = st.column(i + 1);
    }
    // Resetting once the values are copied ends the read, so the statement holds no read lock
    // between moves.
    st.reset();
    m_state = State::OnRow;
    return true;
}

// For searches: a miss leaves no current row, and the id 0 makes a following next or previous move
// fail instead of going on from the old row.
void TableCursor::takeRowOrStandNowhere(Stmt& st) {
    m_noMatch = !takeRow(st);
    if (m_noMatch) {
        m_state = State::NoRow;
        m_rowid = 0;
    }
}

bool TableCursor::atEOF() const {
    // An empty table stands before its first and after its last row at once.
    return m_state == State::AfterLast || (m_state == State::BeforeFirst && m_rowid == 0);
}

bool TableCursor::atBOF() const {
    // After passing the last row of a filled table the id is still that row's, say 7, so this is
    // false; in an empty table the id is 0 and both ends are true.
    return m_state == State::BeforeFirst || (m_state == State::AfterLast && m_rowid == 0);
}

void TableCursor::doMoveFirst() {
    if (!takeRow(prepared(m_firstStmt, QStringLiteral("ORDER BY rowid LIMIT 1")))) {
        m_state = State::AfterLast;
        m_rowid = 0;
    }
}

void TableCursor::doMoveLast() {
    if (!takeRow(prepared(m_lastStmt, QStringLiteral("ORDER BY rowid DESC LIMIT 1")))) {
        m_state = State::AfterLast;
        m_rowid = 0;
    }
}

void TableCursor::doMoveNext() {
    if (m_state == State::BeforeFirst) {
        doMoveFirst();
        return;
    }
    // A kept id allows the move even without a current row. With rows 3, 5 and 9, after row 5 is
    // deleted the next move asks for ids above 5 and finds 9.
    if (m_state == State::NoRow && m_rowid == 0) {
        throw noCurrentRecord();
    }
    Stmt& st = prepared(m_nextStmt, QStringLiteral("WHERE rowid > ?1 ORDER BY rowid LIMIT 1"),
                        QStringLiteral("WHERE rowid > $1 ORDER BY rowid LIMIT 1"));
    st.bind(1, m_rowid);
    if (!takeRow(st)) {
        // The id of the last row is kept, which tells this position from that in an empty table.
        m_state = State::AfterLast;
    }
}

void TableCursor::doMovePrevious() {
    // From behind the last row, one step back is the last row itself; asking for ids below the
    // kept one would skip it.
    if (m_state == State::AfterLast) {
        doMoveLast();
        return;
    }
    if (m_state == State::NoRow && m_rowid == 0) {
        throw noCurrentRecord();
    }
    Stmt& st = prepared(m_prevStmt, QStringLiteral("WHERE rowid < ?1 ORDER BY rowid DESC LIMIT 1"),
                        QStringLiteral("WHERE rowid < $1 ORDER BY rowid DESC LIMIT 1"));
    st.bind(1, m_rowid);
    if (!takeRow(st)) {
        m_state = State::BeforeFirst;
    }
}

// Counts anew on each call with a statement of its own, so the cursor does not move.
long long TableCursor::recordCount() const {
    const QString count = QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(m_table));
    Stmt st(m_conn, EngineSql{count, count});
    // A count returns exactly one row even for an empty table, so the result of the step needs no
    // test.
    st.step();
    return st.column(0).toLongLong();
}

void TableCursor::setIndex(const QString& indexName) {
    // Each table's PrimaryKey is the unique index named <table>_PrimaryKey.
    QString column;
    bool folded = false;
    if (indexName.compare(QStringLiteral("PrimaryKey"), Qt::CaseInsensitive) == 0 && m_conn->pg) {
        column = serverPrimaryKeyColumn(m_conn, m_table);
        folded = !column.isEmpty() && serverKeyIsFolded(m_conn, m_table);
    } else if (indexName.compare(QStringLiteral("PrimaryKey"), Qt::CaseInsensitive) == 0) {
        Stmt st(m_conn, QStringLiteral("PRAGMA index_info(%1)")
                            .arg(quoteIdentifier(m_table + QStringLiteral("_PrimaryKey"))));
        // Column 2 of index_info is the field name, and just the first field of the index is
        // taken. An index that does not exist gives no row and leaves the name empty.
        if (st.step()) {
            column = st.column(2).toString();
        }
    }
    if (column.isEmpty()) {
        throw AppError(ErrNo::kNoIndex,
                       QStringLiteral("'%1' is not an index in %2.").arg(indexName, what()));
    }
    // Set after the check, so an unknown index name leaves the earlier choice in force.
    m_indexColumn = column;
    const QString head =
        QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(selectList(), quoteIdentifier(m_table));
    const QString key = quoteIdentifier(column);
    // On a server the key is compared as its index holds it: folded as SQLite's NOCASE folds,
    // on both sides. A table whose index an earlier version made on the plain field compares
    // it there (case-blind text).
    m_seekStmt = Stmt(
        m_conn, EngineSql{head + key + QStringLiteral(" = ?1 COLLATE NOCASE LIMIT 1"),
                          head +
                              (folded ? QStringLiteral("%1 = %2").arg(
                                            serverKeyFold(key), serverKeyFold(QStringLiteral("$1")))
                                      : key + QStringLiteral(" = $1")) +
                              QStringLiteral(" LIMIT 1")});
}

void TableCursor::doSeek(const QString& comparison, const QVariant& key) {
    if (m_indexColumn.isEmpty()) {
        throw noIndexSet();
    }
    if (comparison.trimmed() != QStringLiteral("=")) {
        throw notSupported(QStringLiteral("Seek supports only the comparison \"=\"."));
    }
    m_seekStmt.reset();
    m_seekStmt.bind(1, key);
    // The key is compared without regard to the case of A to Z on SQLite, so "abc" finds a row
    // stored as "ABC".
    takeRowOrStandNowhere(m_seekStmt);
}

void TableCursor::doFindFirst(const EngineSql& condition) {
    // The three texts go in through one arg call, which fills all places in a single pass, so a
    // "%1" inside a condition, as in LIKE '%1', stays as written.
    const QString find = QStringLiteral("SELECT %1 FROM %2 WHERE (%3) ORDER BY rowid LIMIT 1");
    const auto with = [&](const QString& c) {
        // A condition that is missing for one engine stays empty, so Stmt reports that the
        // database cannot do this instead of running "WHERE ()".
        return c.isEmpty() ? QString() : find.arg(selectList(), quoteIdentifier(m_table), c);
    };
    Stmt st(m_conn, EngineSql{with(condition.sqlite), with(condition.server)});
    // The search covers the whole table from its lowest row id, wherever the cursor stood before.
    takeRowOrStandNowhere(st);
}

} // namespace store_detail

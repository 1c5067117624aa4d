// The query cursor: reading a result once, finding the table behind it, and moving over
// the kept rows.
#include "store/QueryCursor.h"

#include "store/SqlDialect.h"

#include <QRegularExpression>
#include <QSet>
#include <optional>

namespace store_detail {

namespace {

// The one table every result column comes from; empty when there is none.
QString singleBaseTable(const Stmt& st) {
    QString base;
    for (int i = 0; i < st.columnCount(); ++i) {
        const QString name = st.columnTable(i);
        if (name.isEmpty()) {
            return {};
        }
        if (base.isEmpty()) {
            base = name;
        } else if (base != name) {
            return {};
        }
    }
    return base;
}

// A query's text with the base table's row id as an extra first column; empty when there is
// no text or it does not begin as a plain SELECT.
QString textWithRowId(const QString& sql, const QString& base) {
    static const QRegularExpression head(QStringLiteral("^\\s*SELECT\\s+(?!DISTINCT\\b|ALL\\b)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = head.match(sql);
    if (!m.hasMatch()) {
        return {};
    }
    return sql.left(m.capturedEnd()) + quoteIdentifier(base) + QStringLiteral(".rowid, ") +
           sql.mid(m.capturedEnd());
}

// The same query with the base table's row id as an extra first column, when the query
// lets one be added without changing its rows.
std::optional<Stmt> withRowIds(const ConnectionPtr& c, const EngineSql& sql, const QString& base,
                               int columns) {
    const EngineSql withId{textWithRowId(sql.sqlite, base), textWithRowId(sql.server, base)};
    if ((c->pg ? withId.server : withId.sqlite).isEmpty()) {
        return std::nullopt;
    }
    try {
        Stmt st(c, withId);
        if (st.columnCount() == columns + 1) {
            return st;
        }
    } catch (const AppError&) {
        // An alias or a construct that hides the row id: the result stays read-only.
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<CursorBase> QueryCursor::open(const ConnectionPtr& c, const EngineSql& sql,
                                              bool readOnly) {
    std::unique_ptr<QueryCursor> q(new QueryCursor(c, readOnly));
    Stmt st(c, sql);

    int offset = 0;
    const QString base = singleBaseTable(st);
    if (!base.isEmpty() && !readOnly) {
        if (std::optional<Stmt> ids = withRowIds(c, sql, base, st.columnCount())) {
            st = std::move(*ids);
            offset = 1;
        }
    }
    if (offset == 1) {
        q->m_table = base;
        q->m_tableCols = tableColumns(c, base);
    } else {
        q->m_readOnly = true;
    }
    // The server's tables carry their row id as a column of their own, which "*" shows;
    // it is not a field of the program's tables.
    QList<int> shown;
    for (int i = offset; i < st.columnCount(); ++i) {
        if (st.onServer() && st.columnOrigin(i) == u"rowid" && !st.columnTable(i).isEmpty()) {
            continue;
        }
        shown << i;
    }
    for (const int i : std::as_const(shown)) {
        int tcol = -1;
        if (offset == 1) {
            const QString o = st.columnOrigin(i);
            for (int k = 0; k < q->m_tableCols.size(); ++k) {
                if (q->m_tableCols[k].name.compare(o, Qt::CaseInsensitive) == 0) {
                    tcol = k;
                    break;
                }
            }
        }
        q->addColumn(st.columnName(i), tcol);
    }
    while (st.step()) {
        Row r;
        r.rowid = offset ? st.column(0).toLongLong() : 0;
        r.values.reserve(q->fieldCount());
        for (const int i : std::as_const(shown)) {
            r.values << st.column(i);
        }
        q->m_rows.push_back(std::move(r));
    }
    q->m_pos = 0;
    q->m_state = q->m_rows.empty() ? State::AfterLast : State::OnRow;
    return q;
}

bool QueryCursor::atEOF() const {
    return m_rows.empty() || m_pos >= static_cast<qint64>(m_rows.size());
}

bool QueryCursor::atBOF() const {
    return m_rows.empty() || m_pos < 0;
}

void QueryCursor::doMoveFirst() {
    m_pos = 0;
    m_state = m_rows.empty() ? State::AfterLast : State::OnRow;
}

void QueryCursor::doMoveLast() {
    m_pos = static_cast<qint64>(m_rows.size()) - 1;
    m_state = m_rows.empty() ? State::AfterLast : State::OnRow;
}

void QueryCursor::doMoveNext() {
    // A deleted row was already taken out: the next row now stands at the same place.
    if (m_state == State::OnRow || m_pos < 0) {
        ++m_pos;
    }
    m_state = m_pos < static_cast<qint64>(m_rows.size()) ? State::OnRow : State::AfterLast;
}

void QueryCursor::doMovePrevious() {
    m_pos = std::min<qint64>(m_pos, static_cast<qint64>(m_rows.size())) - 1;
    m_state = m_pos >= 0 ? State::OnRow : State::BeforeFirst;
}

void QueryCursor::doFindFirst(const EngineSql& condition) {
    const auto with = [&](const QString& c) {
        return c.isEmpty() ? QString()
                           : QStringLiteral("SELECT rowid FROM %1 WHERE (%2)")
                                 .arg(quoteIdentifier(m_table), c);
    };
    Stmt st(m_conn, EngineSql{with(condition.sqlite), with(condition.server)});
    QSet<qint64> hits;
    while (st.step()) {
        hits.insert(st.column(0).toLongLong());
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (hits.contains(m_rows[i].rowid)) {
            m_pos = static_cast<qint64>(i);
            m_state = State::OnRow;
            m_noMatch = false;
            return;
        }
    }
    m_noMatch = true;
}

void QueryCursor::rowAdded(qint64 rowid) {
    // A new row joins the end of a query result, as it did in the desktop engine.
    Row r;
    r.rowid = rowid;
    r.values = QList<QVariant>(fieldCount());
    QStringList cols;
    for (const ColumnInfo& ci : m_tableCols) {
        cols << quoteIdentifier(ci.name);
    }
    const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ")
                               .arg(cols.join(u','), quoteIdentifier(m_table));
    Stmt back(m_conn, EngineSql{select + QStringLiteral("?1"), select + QStringLiteral("$1")});
    back.bind(1, rowid);
    if (back.step()) {
        for (int i = 0; i < fieldCount(); ++i) {
            const int tcol = tableColumnOf(i);
            r.values[i] = tcol >= 0 ? back.column(tcol) : QVariant();
        }
    }
    m_rows.push_back(std::move(r));
}

void QueryCursor::rowDeleted() {
    m_rows.erase(m_rows.begin() + m_pos);
}

} // namespace store_detail

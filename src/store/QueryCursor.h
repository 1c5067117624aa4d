// A query recordset: keeps every result row. When all its columns come from one table it
// also keeps that table's row ids, so that it can be changed row by row.
#pragma once

#include "store/CursorBase.h"

#include <memory>
#include <vector>

namespace store_detail {

class QueryCursor final : public CursorBase {
public:
    // `sql` holds the text for each engine as that engine runs it; a snapshot (`readOnly`)
    // is never changeable.
    static std::unique_ptr<CursorBase> open(const ConnectionPtr& c, const EngineSql& sql,
                                            bool readOnly);

    bool atEOF() const override;
    bool atBOF() const override;
    long long recordCount() const override { return static_cast<long long>(m_rows.size()); }

private:
    using CursorBase::CursorBase;

    void doMoveFirst() override;
    void doMoveLast() override;
    void doMoveNext() override;
    void doMovePrevious() override;
    void doFindFirst(const EngineSql& condition) override;

    const QList<QVariant>& rowValues() const override { return row().values; }
    qint64 rowId() const override { return row().rowid; }
    void rowAdded(qint64 rowid) override;
    void rowChanged(const QList<QVariant>& values) override { row().values = values; }
    void rowDeleted() override;
    void release() override { m_rows.clear(); }

    struct Row {
        qint64 rowid = 0;
        QList<QVariant> values;
    };
    Row& row() { return m_rows[static_cast<size_t>(m_pos)]; }
    const Row& row() const { return m_rows[static_cast<size_t>(m_pos)]; }

    std::vector<Row> m_rows;
    qint64 m_pos = -1;
};

} // namespace store_detail

// A table recordset: walks the table in its stored (row id) order with small indexed
// queries and never loads the whole table, so holding the translation table open while
// scanning costs nothing and each seek is one index lookup.
#pragma once

#include "store/CursorBase.h"

#include <memory>

namespace store_detail {

class TableCursor final : public CursorBase {
public:
    // Fails with "table not found" when the database has no such table (letter case aside).
    static std::unique_ptr<CursorBase> open(const ConnectionPtr& c, const QString& name,
                                            bool readOnly);

    bool atEOF() const override;
    bool atBOF() const override;
    long long recordCount() const override;
    void setIndex(const QString& indexName) override;

private:
    TableCursor(const ConnectionPtr& c, QString table, bool readOnly);

    void doMoveFirst() override;
    void doMoveLast() override;
    void doMoveNext() override;
    void doMovePrevious() override;
    void doSeek(const QString& comparison, const QVariant& key) override;
    void doFindFirst(const EngineSql& condition) override;

    const QList<QVariant>& rowValues() const override { return m_current; }
    qint64 rowId() const override { return m_rowid; }
    void rowAdded(qint64) override {}
    void rowChanged(const QList<QVariant>& values) override { m_current = values; }
    void rowDeleted() override {}
    void release() override;

    QString selectList() const;
    // `tail` follows the FROM clause; `serverTail` is the server's where it differs.
    Stmt& prepared(Stmt& st, const QString& tail, const QString& serverTail = {});
    bool takeRow(Stmt& st);
    void takeRowOrStandNowhere(Stmt& st);

    // The current row; its id is kept after a delete so that moves continue from there,
    // and is 0 when the cursor stands on no row of the table at all.
    qint64 m_rowid = 0;
    QList<QVariant> m_current;
    QString m_indexColumn;
    Stmt m_seekStmt, m_nextStmt, m_prevStmt, m_firstStmt, m_lastStmt;
};

} // namespace store_detail

// The common ground of the two kinds of recordset cursor (a table walked in stored order,
// a query result kept in memory): fields by name, the edit buffer, storing and deleting
// rows by row id, value conversion. A Recordset forwards every call to one of these.
#pragma once

#include "store/SqliteSupport.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace store_detail {

AppError noCurrentRecord();
AppError notSupported(const QString& message);

class CursorBase {
public:
    virtual ~CursorBase();
    CursorBase(const CursorBase&) = delete;
    CursorBase& operator=(const CursorBase&) = delete;

    bool isOpen() const { return m_open; }
    void close();
    // Throws when closed, so that a closed recordset fails the same way everywhere.
    void requireOpen() const;

    virtual bool atEOF() const = 0;
    virtual bool atBOF() const = 0;
    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    virtual long long recordCount() const = 0;

    virtual void setIndex(const QString& indexName);
    void seek(const QString& comparison, const QVariant& key);
    bool noMatch() const { return m_noMatch; }
    void findFirst(const QString& criteria);
    void findFirst(const EngineSql& criteria);

    QVariant value(int position) const;
    int columnIndex(const QString& field) const;
    void setValue(int position, const QVariant& v);
    int fieldCount() const { return static_cast<int>(m_names.size()); }
    QString fieldName(int position) const { return m_names[checkPosition(position)]; }
    const QStringList& fieldNames() const { return m_names; }

    void addNew();
    void edit();
    void update();
    void cancelUpdate() { cancelEdit(); }
    void deleteRow();

protected:
    enum class State { OnRow, BeforeFirst, AfterLast, NoRow };

    CursorBase(ConnectionPtr conn, bool readOnly);

    // Called with the edit already cancelled and, for next and previous, with the move
    // known to be possible.
    virtual void doMoveFirst() = 0;
    virtual void doMoveLast() = 0;
    virtual void doMoveNext() = 0;
    virtual void doMovePrevious() = 0;
    virtual void doSeek(const QString& comparison, const QVariant& key);
    // `condition` holds the text for each engine, SQLite's already in its dialect; the base
    // table is known to exist.
    virtual void doFindFirst(const EngineSql& condition) = 0;

    // The values and row id of the current row; called only while on a row.
    virtual const QList<QVariant>& rowValues() const = 0;
    virtual qint64 rowId() const = 0;
    // Keeps the cursor's copy of a row in step with what Update stored.
    virtual void rowAdded(qint64 rowid) = 0;
    virtual void rowChanged(const QList<QVariant>& values) = 0;
    virtual void rowDeleted() = 0;
    // Lets go of the statements and rows held for navigation.
    virtual void release() = 0;

    bool onRow() const { return m_state == State::OnRow; }
    const QList<QVariant>& currentValues() const;
    QString what() const;
    AppError noIndexSet() const;
    int checkPosition(int position) const;
    // Result column names, each with the base table column it shows (-1 when none).
    void addColumn(const QString& name, int tableColumn);
    int tableColumnOf(int col) const { return m_tableColumnOf.value(col, -1); }

    ConnectionPtr m_conn;
    bool m_readOnly = false;
    QString m_table;               // stored name of the base table; empty when none
    QList<ColumnInfo> m_tableCols; // the base table's columns
    State m_state = State::NoRow;
    bool m_noMatch = false;

private:
    enum class EditMode { None, Editing, Adding };

    void cancelEdit();
    void requireChangeable() const;
    QVariant convertFor(int col, const QVariant& v) const;
    void insertBuffer(const QStringList& cols, const QList<QVariant>& vals);
    void updateRow(const QStringList& cols, const QList<QVariant>& vals);

    bool m_open = true;
    QStringList m_names;
    QList<int> m_tableColumnOf;
    QHash<QString, int> m_nameIndex; // lower-case name -> first result column of that name
    EditMode m_edit = EditMode::None;
    QList<QVariant> m_buffer;
    QList<bool> m_dirty;
};

} // namespace store_detail

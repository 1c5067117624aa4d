// A recordset: a table or the result of a query, with a current row, navigation,
// index seeks and changes, as the program's code has always used them.
#pragma once

#include "store/EngineSql.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace store_detail {
class CursorBase;
struct RecordsetFactory;
} // namespace store_detail

enum class RecordsetType {
    Default = 0, // table name: table recordset; SQL: updatable result
    Table = 1,
    Dynaset = 2,
    Snapshot = 4, // read-only
};

class Recordset {
public:
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;
    ~Recordset();

    // Navigation. A fresh recordset stands on its first row (EOF and BOF when empty).
    bool atEOF() const; // the EOF property (EOF is a C macro)
    bool atBOF() const; // the BOF property
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    // The number of rows: 0 when empty, greater than 0 otherwise.
    long long RecordCount() const;

    // Index and seek (table recordsets only). Only the index "PrimaryKey" exists; text
    // keys compare without regard to letter case.
    void setIndex(const QString& indexName);
    void Seek(const QString& comparison, const QVariant& key);
    bool NoMatch() const;
    // Positions on the first row (from the start) that meets an SQL condition, written for
    // each engine (the SQLite text in the program's dialect).
    void FindFirst(const EngineSql& criteria);
    // The same with a condition in the program's dialect alone (SQLite only).
    void FindFirst(const QString& criteria);

    // Field access by name (without regard to letter case) or by 0-based position.
    // A missing value reads as a null QVariant.
    QVariant value(const QString& field) const;
    QVariant value(int position) const;
    void setValue(const QString& field, const QVariant& v);
    void setValue(int position, const QVariant& v);
    // Typed reads that fail with "Invalid use of Null" (94) when the field holds no value.
    QString text(const QString& field) const;
    bool yesNo(const QString& field) const;

    int fieldCount() const;
    QString fieldName(int position) const;
    QStringList fieldNames() const;

    // Changes: AddNew or Edit, set values, then Update stores them. Delete removes the
    // current row; the recordset then stands on no row until it moves.
    void AddNew();
    void Edit();
    void Update();
    void CancelUpdate();
    void Delete();

    void Close();
    bool isOpen() const;

private:
    friend struct store_detail::RecordsetFactory;
    explicit Recordset(std::unique_ptr<store_detail::CursorBase> cursor);
    store_detail::CursorBase& d() const;
    std::unique_ptr<store_detail::CursorBase> m_d;
};

// The translation table window's grid contents: four columns over tblScanReturn, read
// page by page as the grid shows them. An empty table shows one empty row under the
// header, as the grid always holds at least one data row.
//
// The grid itself sits on a TranslationTableSlice: the few rows that fit its viewport,
// starting at a row the window's own scroll bar chooses. A view keeps some state for
// every row of its model (its row header even while hidden), which a slice keeps to a
// screenful however long the table is.
#pragma once

#include "ui/table/TranslationTableReader.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>

class TranslationTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kScanValue = 0, kReturnValue = 1, kUnit = 2, kDescrip = 3, kColumns = 4 };

    explicit TranslationTableModel(QObject* parent = nullptr);
    ~TranslationTableModel() override;

    // Shows the table of `reader` (already loaded), or nothing when null.
    void setReader(std::unique_ptr<TranslationTableReader> reader);
    TranslationTableReader* reader() const { return m_reader.get(); }
    // Gives the reader the count and ends of its table read meanwhile (see
    // TranslationTableReader::setExtent); the rows shown are announced anew.
    void setExtent(const TranslationTableReader::Extent& extent);
    // After this program deleted the entry in a row, or changed the values of entries:
    // the reader follows (see TranslationTableReader::rowRemoved and forgetPages) and the
    // rows shown are announced anew. Fails as the reader does; the model stays usable.
    void rowRemoved(long long row);
    void forgetRows();
    // The number of entries shown (0 for an empty table, which shows one empty row).
    long long entryCount() const;
    // The entry in a row; null for the empty row or a row that could not be read.
    const TranslationEntry* entryAt(int row) const;

    // Header texts of row 0 of the grid, column by column.
    void setHeaderTexts(const QStringList& texts);
    QStringList headerTexts() const { return m_headers; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The text a cell shows: a missing unit reads "0", a missing description a blank.
    static QString cellText(const TranslationEntry& e, int column);

Q_SIGNALS:
    // A page could not be read (raised once until a read succeeds again); queued, so it
    // never runs inside a paint.
    void readFailed(const QString& message);

private:
    std::unique_ptr<TranslationTableReader> m_reader;
    QStringList m_headers;
    mutable bool m_failing = false;
};

// A stretch of consecutive rows of a TranslationTableModel as a model of its own: row r
// of the slice is row first() + r of the table. Headers, texts and flags are the table's.
class TranslationTableSlice : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TranslationTableSlice(TranslationTableModel* table, QObject* parent = nullptr);

    TranslationTableModel* table() const { return m_table; }
    // The first row of the table shown, and how many rows are shown at most.
    long long first() const { return m_first; }
    int capacity() const { return m_capacity; }
    // Moves the slice; `first` is held within the table. Rows that stay in place are
    // announced as changed, rows that come or go as inserted or removed, so that a view
    // keeps its columns.
    void setWindow(long long first, int capacity);
    // The table's row of a slice row and back (-1 when the table row is not in the slice).
    long long tableRow(int row) const { return m_first + row; }
    int sliceRow(long long tableRow) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int rowsFor(long long first, int capacity) const;

    TranslationTableModel* m_table;
    long long m_first = 0;
    int m_capacity = 1;
    int m_rows = 0;
};

// The translation table window's grid contents: four columns over tblScanReturn, read
// page by page as the grid shows them. An empty table shows one empty row under the
// header, as the grid always holds at least one data row.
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

// The recent scans as a table, newest first, following the history as scans arrive:
// time, scan, what was typed, unit and outcome, every text in its printable form.
#pragma once

#include "scan/ScanHistory.h"

#include <QAbstractTableModel>
#include <QPointer>

class RecentScansModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Scan, Typed, Unit, Outcome, ColumnCount };

    explicit RecentScansModel(ScanHistory& history, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The record of a row, or nullptr.
    const ScanRecord* record(int row) const;
    // The text of one cell as shown (also what Copy and Save As write).
    static QString cellText(const ScanRecord& r, int column);
    static QString headerText(int column);

private:
    void onAppended(bool dropped);
    void onReset();

    QPointer<ScanHistory> m_history;
    int m_rows = 0;
};

// The history as CSV: UTF-8, a header row, every field quoted where it holds a comma, a
// quote or a line break (quotes doubled), lines ending in CR LF, newest first.
QByteArray recentScansCsv(const ScanHistory& history);

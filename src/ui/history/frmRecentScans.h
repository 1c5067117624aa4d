// "Velmora Recent Scans": the scans of this run, newest first, as they arrive, with what
// was typed for each and why. Opened beside scanning (scanning goes on). Rows can be
// filtered, copied and saved as CSV; a scan that was not in the table can be mapped.
#pragma once

#include "ui/history/RecentScansController.h"
#include "ui/history/frmMapScan.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class RecentScansModel;
class ScanHistory;
struct ScanRecord;

class frmRecentScans : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Velmora Recent Scans");

    explicit frmRecentScans(ScanHistory& history, QWidget* parent = nullptr);
    ~frmRecentScans() override;

    // Copies the selected rows, as shown, to the clipboard: one line per row, cells
    // separated by tabs, a header line first.
    void cmdCopy_Click();
    // Empties the history after a question.
    void cmdClear_Click();
    // Writes the whole history as CSV to a file chosen in the save dialog.
    void cmdSave_Click();
    // Opens "Map Scan" for the selected row when its scan was not in the table.
    void cmdMap_Click();

    RecentScansModel& model() { return *m_model; }
    QTableView* grid() const { return m_grdScans; }
    // The Map Scan dialog while it is open.
    frmMapScan* mapDialog() const { return m_map; }

private:
    // The rows selected in the table, in the order shown.
    QList<const ScanRecord*> selectedRecords() const;
    void updateButtons();

    ScanHistory& m_history;
    RecentScansController m_controller;
    RecentScansModel* m_model = nullptr;
    QSortFilterProxyModel* m_filter = nullptr;
    QLabel* m_lblFilter = nullptr;
    QLineEdit* m_txtFilter = nullptr;
    QTableView* m_grdScans = nullptr;
    QPushButton* m_cmdCopy = nullptr;
    QPushButton* m_cmdClear = nullptr;
    QPushButton* m_cmdSave = nullptr;
    QPushButton* m_cmdMap = nullptr;
    QPushButton* m_cmdClose = nullptr;
    QPointer<frmMapScan> m_map;
};

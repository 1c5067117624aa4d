// The recent scans window.
#include "ui/history/frmRecentScans.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "scan/ScanHistory.h"
#include "ui/history/RecentScansModel.h"
#include "ui/history/frmMapScan.h"
#include "ui_frmRecentScans.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <algorithm>

// Shows the scan history in a table and offers copying, clearing, saving and mapping. Rows run
// from the history through RecentScansModel and a filter proxy to the grid, so a row number in the
// grid belongs to the proxy and has to be mapped back before a record is looked up. Button states
// are worked out afresh from the selection and the controller whenever the filter text, the
// selection or the rows change. The command handlers run inside runHandler and leave the decisions
// and the text to the controller, while mapping opens a dialog of its own.
frmRecentScans::frmRecentScans(ScanHistory& history, QWidget* parent)
    : QWidget(parent), m_history(history), m_controller(history, prompter(), appSettings()) {
    Ui::frmRecentScans ui;
    ui.setupUi(this);
    setWindowTitle(kCaption);

    m_model = new RecentScansModel(history, this);
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_model);
    // Column -1 makes the filter look in all columns, so a row stays when any one of its cells
    // contains the text.
    m_filter->setFilterKeyColumn(-1);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);

    m_txtFilter = ui.txtFilter;
    m_lblFilter = ui.lblFilter;
    m_grdScans = ui.grdScans;
    m_grdScans->setModel(m_filter);
    m_grdScans->setColumnWidth(RecentScansModel::Time, 170);
    m_grdScans->setColumnWidth(RecentScansModel::Scan, 160);
    m_grdScans->setColumnWidth(RecentScansModel::Typed, 160);
    m_grdScans->setColumnWidth(RecentScansModel::Unit, 50);
    m_cmdCopy = ui.cmdCopy;
    m_cmdClear = ui.cmdClear;
    m_cmdSave = ui.cmdSave;
    m_cmdMap = ui.cmdMap;
    m_cmdClose = ui.cmdClose;

    // The text is taken literally, not as a pattern: "A.1" finds "A.1" but not "AB1".
    connect(m_txtFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter->setFilterFixedString(text);
        updateButtons();
    });
    connect(m_cmdCopy, &QPushButton::clicked, this, &frmRecentScans::cmdCopy_Click);
    connect(m_cmdClear, &QPushButton::clicked, this, &frmRecentScans::cmdClear_Click);
    connect(m_cmdSave, &QPushButton::clicked, this, &frmRecentScans::cmdSave_Click);
    connect(m_cmdMap, &QPushButton::clicked, this, &frmRecentScans::cmdMap_Click);
    connect(m_cmdClose, &QPushButton::clicked, this, &QWidget::close);
    // The selection model belongs to the model set on the grid, so this connection has to come
    // after setModel. A later setModel would bring a new selection model that nothing here listens
    // to.
    connect(m_grdScans->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &frmRecentScans::updateButtons);
    // Rows come and go as scans arrive: the selected row may be the one that went.
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &frmRecentScans::updateButtons);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &frmRecentScans::updateButtons);
    // A reset empties the selection without a selectionChanged signal, so without this line Copy
    // and Map could stay enabled with nothing selected.
    connect(m_filter, &QAbstractItemModel::modelReset, this, &frmRecentScans::updateButtons);
    updateButtons();
}

frmRecentScans::~frmRecentScans() = default;

QList<const ScanRecord*> frmRecentScans::selectedRecords() const {
    // selectedRows lists them in no promised order, hence the sort by grid row.
    QModelIndexList rows = m_grdScans->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<const ScanRecord*> records;
    for (const QModelIndex& index : rows) {
        // The proxy's row is mapped to the model's first: with the two newest scans filtered out,
        // grid row 0 is model row 2. A row without a record is skipped. The pointers are borrowed,
        // and the callers use them at once without keeping them.
        if (const ScanRecord* r = m_model->record(m_filter->mapToSource(index).row())) {
            records.append(r);
        }
    }
    return records;
}

void frmRecentScans::updateButtons() {
    const QList<const ScanRecord*> selected = selectedRecords();
    m_cmdCopy->setEnabled(RecentScansController::canCopy(selected));
    m_cmdMap->setEnabled(RecentScansController::canMap(selected));
    // Clear and Save concern the whole history, so neither the selection nor the filter counts
    // here.
    m_cmdClear->setEnabled(m_controller.canClearOrSave());
    m_cmdSave->setEnabled(m_controller.canClearOrSave());
}

void frmRecentScans::cmdCopy_Click() {
    runHandler([this] {
        const QString text = RecentScansController::copyText(selectedRecords());
        // With nothing to copy, the clipboard keeps what it had.
        if (!text.isEmpty()) {
            QApplication::clipboard()->setText(text);
        }
    });
}

void frmRecentScans::cmdClear_Click() {
    runHandler([this] { m_controller.clear(); });
}

void frmRecentScans::cmdSave_Click() {
    runHandler([this] { m_controller.saveAs(); });
}

void frmRecentScans::cmdMap_Click() {
    runHandler([this] {
        const QList<const ScanRecord*> selected = selectedRecords();
        // Tested again because this method is public and can be called whatever the button's
        // state. The front() below relies on canMap refusing an empty selection.
        if (!RecentScansController::canMap(selected)) {
            return;
        }
        // One Map Scan dialog at a time: an open one is brought forward with its own scan, even if
        // another row is selected by now.
        if (m_map) {
            m_map->raise();
            m_map->activateWindow();
            return;
        }
        // Modal to this window only: scanning and the main window go on meanwhile.
        m_map = new frmMapScan(selected.front()->scan, this);
        // open() returns at once, so the dialog lives on the heap and frees itself on closing,
        // which also clears m_map. It holds its own copy of the scan, so the record may leave the
        // history meanwhile.
        m_map->setAttribute(Qt::WA_DeleteOnClose);
        m_map->open();
    });
}

// The recent scans window.
#include "ui/history/frmRecentScans.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "scan/ScanHistory.h"
#include "store/ProgramFolder.h"
#include "ui/history/RecentScansModel.h"
#include "ui/history/frmMapScan.h"
#include "ui/common/DialogParts.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

frmRecentScans::frmRecentScans(ScanHistory& history, QWidget* parent)
    : QWidget(parent), m_history(history) {
    setObjectName(QStringLiteral("frmRecentScans"));
    setWindowTitle(kCaption);

    m_model = new RecentScansModel(history, this);
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_model);
    m_filter->setFilterKeyColumn(-1);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);

    m_txtFilter = new QLineEdit(this);
    m_txtFilter->setObjectName(QStringLiteral("txtFilter"));
    m_txtFilter->setClearButtonEnabled(true);
    m_lblFilter =
        makeLabel(QStringLiteral("lblFilter"), QStringLiteral("&Filter:"), m_txtFilter, this);
    m_txtFilter->setAccessibleName(QStringLiteral("Filter:"));

    m_grdScans = new QTableView(this);
    m_grdScans->setObjectName(QStringLiteral("grdScans"));
    m_grdScans->setAccessibleName(QStringLiteral("Recent scans"));
    m_grdScans->setModel(m_filter);
    m_grdScans->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grdScans->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grdScans->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grdScans->setWordWrap(false);
    m_grdScans->setTextElideMode(Qt::ElideRight);
    m_grdScans->horizontalHeader()->setStretchLastSection(true);
    m_grdScans->verticalHeader()->setVisible(false);
    m_grdScans->setColumnWidth(RecentScansModel::Time, 170);
    m_grdScans->setColumnWidth(RecentScansModel::Scan, 160);
    m_grdScans->setColumnWidth(RecentScansModel::Typed, 160);
    m_grdScans->setColumnWidth(RecentScansModel::Unit, 50);

    m_cmdCopy = makeButton(QStringLiteral("cmdCopy"), QStringLiteral("&Copy"), this);
    m_cmdClear = makeButton(QStringLiteral("cmdClear"), QStringLiteral("C&lear"), this);
    m_cmdSave = makeButton(QStringLiteral("cmdSave"), QStringLiteral("&Save As..."), this);
    m_cmdMap = makeButton(QStringLiteral("cmdMap"), QStringLiteral("&Map..."), this);
    m_cmdClose = makeButton(QStringLiteral("cmdClose"), QStringLiteral("Cl&ose"), this);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(m_lblFilter);
    filterRow->addWidget(m_txtFilter, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdMap);
    buttons->addWidget(m_cmdCopy);
    buttons->addWidget(m_cmdSave);
    buttons->addWidget(m_cmdClear);
    buttons->addStretch();
    buttons->addWidget(m_cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(m_grdScans, 1);
    layout->addLayout(buttons);
    resize(820, 420);

    connect(m_txtFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter->setFilterFixedString(text);
        updateButtons();
    });
    connect(m_cmdCopy, &QPushButton::clicked, this, &frmRecentScans::cmdCopy_Click);
    connect(m_cmdClear, &QPushButton::clicked, this, &frmRecentScans::cmdClear_Click);
    connect(m_cmdSave, &QPushButton::clicked, this, &frmRecentScans::cmdSave_Click);
    connect(m_cmdMap, &QPushButton::clicked, this, &frmRecentScans::cmdMap_Click);
    connect(m_cmdClose, &QPushButton::clicked, this, &QWidget::close);
    connect(m_grdScans->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &frmRecentScans::updateButtons);
    // Rows come and go as scans arrive: the selected row may be the one that went.
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &frmRecentScans::updateButtons);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &frmRecentScans::updateButtons);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &frmRecentScans::updateButtons);
    updateButtons();
}

frmRecentScans::~frmRecentScans() = default;

QList<const ScanRecord*> frmRecentScans::selectedRecords() const {
    QModelIndexList rows = m_grdScans->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<const ScanRecord*> records;
    for (const QModelIndex& index : rows) {
        if (const ScanRecord* r = m_model->record(m_filter->mapToSource(index).row())) {
            records.append(r);
        }
    }
    return records;
}

void frmRecentScans::updateButtons() {
    const QList<const ScanRecord*> selected = selectedRecords();
    m_cmdCopy->setEnabled(!selected.isEmpty());
    m_cmdMap->setEnabled(selected.size() == 1 &&
                         selected.front()->outcome == ScanHistoryOutcome::NotInTable &&
                         selected.front()->scanComplete());
    m_cmdClear->setEnabled(!m_history.isEmpty());
    m_cmdSave->setEnabled(!m_history.isEmpty());
}

void frmRecentScans::cmdCopy_Click() {
    runHandler([this] {
        const QList<const ScanRecord*> selected = selectedRecords();
        if (selected.isEmpty()) {
            return;
        }
        QStringList lines;
        QStringList header;
        for (int c = 0; c < RecentScansModel::ColumnCount; ++c) {
            header << RecentScansModel::headerText(c);
        }
        lines << header.join(u'\t');
        for (const ScanRecord* r : selected) {
            QStringList cells;
            for (int c = 0; c < RecentScansModel::ColumnCount; ++c) {
                cells << RecentScansModel::cellText(*r, c);
            }
            lines << cells.join(u'\t');
        }
        QApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
    });
}

void frmRecentScans::cmdClear_Click() {
    runHandler([this] {
        if (m_history.isEmpty()) {
            return;
        }
        if (prompter().message(QStringLiteral("Clear the list of recent scans?"),
                               appSettings().AppTitle, PromptIcon::Question,
                               PromptButtons::YesNo) == PromptAnswer::Yes) {
            m_history.clear();
        }
    });
}

void frmRecentScans::cmdSave_Click() {
    runHandler([this] {
        const QString folder = QDir(dataFolder()).filePath(QStringLiteral("Exports"));
        const std::optional<QString> chosen =
            prompter().saveFileName(QStringLiteral("Save Recent Scans"),
                                    QDir(folder).filePath(QStringLiteral("RecentScans.csv")),
                                    QStringLiteral("CSV Files (*.csv)|*.csv|All (*.*)|*.*"));
        if (!chosen || chosen->trimmed().isEmpty()) {
            return;
        }
        // Taken when the file is chosen: scans that arrive meanwhile go into the next one.
        const QByteArray csv = recentScansCsv(m_history);
        QSaveFile file(*chosen);
        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
            throw AppError(ErrNo::kPathFileAccessError,
                           QStringLiteral("The recent scans could not be saved in %1: %2")
                               .arg(QDir::toNativeSeparators(*chosen), file.errorString()));
        }
    });
}

void frmRecentScans::cmdMap_Click() {
    runHandler([this] {
        const QList<const ScanRecord*> selected = selectedRecords();
        if (selected.size() != 1 || selected.front()->outcome != ScanHistoryOutcome::NotInTable ||
            !selected.front()->scanComplete()) {
            return;
        }
        if (m_map) {
            m_map->raise();
            m_map->activateWindow();
            return;
        }
        // Modal to this window only: scanning and the main window go on meanwhile.
        m_map = new frmMapScan(selected.front()->scan, this);
        m_map->setAttribute(Qt::WA_DeleteOnClose);
        m_map->open();
    });
}

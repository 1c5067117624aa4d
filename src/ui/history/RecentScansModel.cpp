// The table model over the scan history, and its CSV form.
#include "ui/history/RecentScansModel.h"

#include "store/ReturnPattern.h"

#include <QDateTime>

#include <functional>

// Presents the scan history as a read-only table and writes the same cells as CSV. The history
// changes first and signals afterwards, so m_rows holds the number of rows the views have been
// told of, and onAppended and onReset bring it into line. The cell and header texts are static
// functions, which lets the view, the copied text and the CSV share them.
RecentScansModel::RecentScansModel(ScanHistory& history, QObject* parent)
    : QAbstractTableModel(parent), m_history(&history), m_rows(history.size()) {
    connect(&history, &ScanHistory::appended, this, &RecentScansModel::onAppended);
    connect(&history, &ScanHistory::reset, this, &RecentScansModel::onReset);
    // The views must drop their rows when the history goes away; onReset counts no rows once
    // m_history is null.
    connect(&history, &QObject::destroyed, this, &RecentScansModel::onReset);
}

int RecentScansModel::rowCount(const QModelIndex& parent) const {
    // In a table only the invisible root has rows, so a valid parent, which is a cell, reports
    // none.
    return parent.isValid() ? 0 : m_rows;
}

int RecentScansModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const ScanRecord* RecentScansModel::record(int row) const {
    // The row must lie below both counts, because they differ between a change of the history and
    // the matching row signals. The pointer leads into the history and should not be kept across a
    // change.
    if (!m_history || row < 0 || row >= m_rows || row >= m_history->size()) {
        return nullptr;
    }
    return &m_history->at(row);
}

QString RecentScansModel::headerText(int column) {
    switch (column) {
    case Time:
        return QStringLiteral("Time");
    case Scan:
        return QStringLiteral("Scan");
    case Typed:
        return QStringLiteral("Typed");
    case Unit:
        return QStringLiteral("Unit");
    case Outcome:
        return QStringLiteral("Outcome");
    default:
        return {};
    }
}

QString RecentScansModel::cellText(const ScanRecord& r, int column) {
    switch (column) {
    case Time:
        return QDateTime::fromMSecsSinceEpoch(r.msecsSinceEpoch)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case Scan:
        return r.printableScan();
    case Typed:
        return r.printableTyped();
    case Unit:
        // A skipped scan shows an empty cell in place of its unit.
        return r.outcome == ScanHistoryOutcome::Skipped ? QString() : unitText(r.unit);
    case Outcome:
        return r.outcomeText();
    default:
        return {};
    }
}

// An index without a record gives an empty value for every role. The tooltip repeats the cell's
// text, so a text cut off by a narrow column can still be read.
QVariant RecentScansModel::data(const QModelIndex& index, int role) const {
    const ScanRecord* r = record(index.row());
    if (r == nullptr) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return cellText(*r, index.column());
    }
    if (role == Qt::TextAlignmentRole && index.column() == Unit) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant RecentScansModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        return headerText(section);
    }
    // Rows count from 0 in the model but are numbered from 1 on screen.
    return section + 1;
}

void RecentScansModel::onAppended(bool dropped) {
    if (!m_history) {
        return;
    }
    // The history has already changed: the oldest row goes first, then the new one comes
    // in at the top, so views keep their selection on the rows that stay.
    if (dropped && m_rows > 0) {
        beginRemoveRows({}, m_rows - 1, m_rows - 1);
        --m_rows;
        endRemoveRows();
    }
    // Adds a row only if the history holds more than the views know of, so m_rows cannot run ahead
    // of it. Each count changes between its begin and end call, as Qt requires.
    if (m_rows < m_history->size()) {
        beginInsertRows({}, 0, 0);
        ++m_rows;
        endInsertRows();
    }
}

void RecentScansModel::onReset() {
    beginResetModel();
    m_rows = m_history ? m_history->size() : 0;
    endResetModel();
}

namespace {

// Quotes a field only if it holds a comma, a quote or a line break. Inner quotes are doubled
// before the outer ones are added, or those would be doubled too: 5" pipe, new becomes "5"" pipe,
// new".
QByteArray csvField(const QString& text) {
    QString t = text;
    if (t.contains(u',') || t.contains(u'"') || t.contains(u'\r') || t.contains(u'\n')) {
        t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        t = u'"' + t + u'"';
    }
    return t.toUtf8();
}

} // namespace

// Writes the header and then the records from index 0 upwards, the order of the table's rows. An
// empty history still gives the header line. Lines end with CR LF and the text is UTF-8 without a
// byte order mark.
QByteArray recentScansCsv(const ScanHistory& history) {
    QByteArray out;
    const auto line = [&out](const std::function<QString(int)>& cell) {
        for (int c = 0; c < RecentScansModel::ColumnCount; ++c) {
            if (c > 0) {
                out += ',';
            }
            out += csvField(cell(c));
        }
        out += "\r\n";
    };
    line([](int c) { return RecentScansModel::headerText(c); });
    for (int i = 0; i < history.size(); ++i) {
        const ScanRecord& r = history.at(i);
        line([&r](int c) { return RecentScansModel::cellText(r, c); });
    }
    return out;
}

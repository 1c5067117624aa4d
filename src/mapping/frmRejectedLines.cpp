// The list of rejected lines.
#include "mapping/frmRejectedLines.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "store/Database.h"
#include "store/ImportErrorStore.h"
#include "ui/common/BusyCursorGuard.h"
#include "ui/common/DialogParts.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

namespace {

QString cellText(const QVariant& v) {
    if (v.isNull()) {
        return QString();
    }
    if (v.typeId() == QMetaType::Double) {
        return QString::number(v.toDouble());
    }
    return v.toString();
}

} // namespace

// Counts the whole table, then loads the first batch so that the view has rows at once. The inner
// block ends the counting connection before fetchMore() opens its own; no connection is held
// between reads. An error while counting leaves the constructor, whereas one while fetching only
// ends the list.
RejectedLinesModel::RejectedLinesModel(QString databasePath, QObject* parent)
    : QAbstractTableModel(parent), m_path(std::move(databasePath)) {
    {
        Database db = Database::open(m_path);
        m_total = ImportErrorStore(db).count();
    }
    fetchMore(QModelIndex());
}

// Continues from a row key, not from a position. With keys 1 to 1200, starting after 0 gives 1 to
// 500 and sets lastRowId to 500, the next call gives 501 to 1000, and the last gives the remaining
// 200. lastRowId is left alone when no row comes back. The cells must stay in the order of kFields
// and kHeaders, which are matched to them by position.
QList<QStringList> RejectedLinesModel::readBatch(qint64 afterRowId, qint64& lastRowId) const {
    QList<QStringList> rows;
    Database db = Database::open(m_path);
    for (const ImportErrorRow& r : ImportErrorStore(db).rowsAfter(afterRowId, kBatch)) {
        lastRowId = r.key;
        rows.append({cellText(r.errorDescription), cellText(r.scanCode), cellText(r.returnCode),
                     cellText(r.unit)});
    }
    return rows;
}

// Counts the rows fetched so far, not the table's total. A valid parent has no children, as Qt
// expects of a flat table.
int RejectedLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RejectedLinesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kFields.size());
}

QVariant RejectedLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
        return {};
    }
    // value() gives an empty text for a row or column out of range.
    return m_rows.value(index.row()).value(index.column());
}

QVariant RejectedLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        return kHeaders.value(section);
    }
    // Row headings count from 1 by position in the list; they are not the database keys.
    return section + 1;
}

bool RejectedLinesModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !m_atEnd;
}

// Adds one batch at the end of the list. A batch shorter than kBatch marks the end: 1200 rows
// arrive as 500, 500 and 200. With exactly 1000 rows a third read comes back empty and sets the
// mark. A failed read also leaves the batch empty, so the view does not ask again.
void RejectedLinesModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || m_atEnd) {
        return;
    }
    QList<QStringList> batch;
    qint64 last = m_lastRowId;
    // A view asks while it paints: a failure ends the list where it stands.
    ignoringFailures([&] { batch = readBatch(m_lastRowId, last); });
    if (batch.size() < kBatch) {
        m_atEnd = true;
    }
    // An empty batch must not reach beginInsertRows(), which would be given a last row smaller
    // than the first.
    if (batch.isEmpty()) {
        return;
    }
    const int first = static_cast<int>(m_rows.size());
    // Both ends are inclusive: with 1000 rows held and 200 new ones, the range is 1000 to 1199.
    // The rows have to be added between the begin and end calls for the view to stay in step.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(batch.size()) - 1);
    m_rows.append(batch);
    m_lastRowId = last;
    endInsertRows();
}

// Starts from the beginning of the table whatever the view has loaded, and leaves m_rows
// unchanged. Unlike in fetchMore(), a read error goes on to the caller, so a copy or a saved file
// is not silently cut short.
void RejectedLinesModel::forEachRow(const std::function<bool(const QStringList&)>& row) const {
    qint64 last = 0;
    for (;;) {
        // The same variable serves as start and result; the start is passed by value, so updating
        // the result during the read does not disturb it.
        const QList<QStringList> batch = readBatch(last, last);
        for (const QStringList& r : batch) {
            if (!row(r)) {
                return;
            }
        }
        if (batch.size() < kBatch) {
            return;
        }
    }
}

// The model is made first because the label needs its total. That count is taken once, when the
// window is created, and covers rows not yet scrolled to.
frmRejectedLines::frmRejectedLines(const QString& databasePath, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmRejectedLines"));
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);

    m_model = new RejectedLinesModel(databasePath, this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("grdRejected"));
    m_view->setModel(m_model);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->horizontalHeader()->setStretchLastSection(true);
    // Lets eventFilter() see the keys before the list handles them.
    m_view->installEventFilter(this);
    m_lblCount = new QLabel(QStringLiteral("Rejected lines: %1").arg(m_model->totalRows()), this);
    m_lblCount->setObjectName(QStringLiteral("lblCount"));
    m_lblCount->setBuddy(m_view);
    // The list is announced with the count, so a screen reader gives it on entering the list.
    m_view->setAccessibleName(m_lblCount->text());

    m_cmdCopy = makeButton(QStringLiteral("cmdCopy"), QStringLiteral("&Copy"), this);
    m_cmdSaveCsv =
        makeButton(QStringLiteral("cmdSaveCsv"), QStringLiteral("&Save as CSV..."), this);
    // The shortcut letter is L because Copy already uses C.
    m_cmdClose = makeButton(QStringLiteral("cmdClose"), QStringLiteral("C&lose"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdCopy);
    buttons->addWidget(m_cmdSaveCsv);
    buttons->addStretch();
    buttons->addWidget(m_cmdClose);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_lblCount);
    outer->addWidget(m_view, 1);
    outer->addLayout(buttons);
    resize(640, 360);

    connect(m_cmdCopy, &QPushButton::clicked, this, [this] { cmdCopy_Click(); });
    connect(m_cmdSaveCsv, &QPushButton::clicked, this, [this] { cmdSaveCsv_Click(); });
    connect(m_cmdClose, &QPushButton::clicked, this, [this] { close(); });
}

// The heading line uses the field names, not the column titles on the screen. Without a selection
// the rows are read afresh from the database, so those not yet scrolled to are included.
QString frmRejectedLines::copyText() const {
    QString text = RejectedLinesModel::kFields.join(u'\t') + QStringLiteral("\n");
    // The selection is given cell by cell, so two selected rows yield eight indexes. The set
    // reduces them to two row numbers and puts them in list order, whatever order they were
    // clicked in.
    std::set<int> rows;
    for (const QModelIndex& i : m_view->selectionModel()->selectedIndexes()) {
        rows.insert(i.row());
    }
    if (rows.empty()) {
        m_model->forEachRow([&text](const QStringList& row) {
            text += row.join(u'\t') + u'\n';
            return true;
        });
        return text;
    }
    for (const int r : rows) {
        text += m_model->rowTexts(r).join(u'\t') + u'\n';
    }
    return text;
}

void frmRejectedLines::cmdCopy_Click() {
    runHandler([this] {
        const BusyCursorGuard busy;
        // The text is complete before the clipboard is touched, so a failed read leaves the
        // clipboard's old content in place.
        QApplication::clipboard()->setText(copyText());
    });
}

QString frmRejectedLines::csvLine(const QStringList& fields) {
    QStringList out;
    for (const QString& f : fields) {
        if (f.contains(u',') || f.contains(u'"') || f.contains(u'\n') || f.contains(u'\r')) {
            // Quotes inside a field are doubled: the field 5" bolt is written as "5"" bolt". The
            // copy is needed because replace() changes the string it is called on.
            out.append(u'"' + QString(f).replace(u'"', QStringLiteral("\"\"")) + u'"');
        } else {
            out.append(f);
        }
    }
    return out.join(u',') + QStringLiteral("\r\n");
}

void frmRejectedLines::cmdSaveCsv_Click() {
    runHandler([this] {
        const std::optional<QString> path = prompter().saveFileName(
            QStringLiteral("Save Rejected Lines"), QString(),
            QStringLiteral("Comma Separated Values File(*.csv)|*.csv|All Files (*.*)|*.*"));
        // No path means the dialog was cancelled, which is not an error.
        if (!path) {
            return;
        }
        const BusyCursorGuard busy;
        // Written aside and put in place at the end: a failure leaves no half file.
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly)) {
            throw AppError(ErrNo::kPathFileAccessError,
                           QStringLiteral("Cannot write %1: %2").arg(*path, file.errorString()));
        }
        // UTF-8 with a byte order mark, which spreadsheet programs take as UTF-8.
        file.write("\xEF\xBB\xBF");
        file.write(csvLine(RejectedLinesModel::kFields).toUtf8());
        // A failed write returns a negative number and stops the reading. QSaveFile remembers the
        // failure, so commit() below returns false and the error is raised there.
        m_model->forEachRow(
            [&file](const QStringList& row) { return file.write(csvLine(row).toUtf8()) >= 0; });
        // Only commit() puts the file in place. If a read error leaves this handler earlier, a
        // file already at that path stays as it was.
        if (!file.commit()) {
            throw AppError(ErrNo::kPathFileAccessError,
                           QStringLiteral("Cannot write %1: %2").arg(*path, file.errorString()));
        }
    });
}

bool frmRejectedLines::eventFilter(QObject* watched, QEvent* e) {
    // Ctrl+C in the list copies whole rows, as the Copy button does.
    if (watched == m_view && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->matches(QKeySequence::Copy)) {
        cmdCopy_Click();
        // Ends the key press here; otherwise the list's own copy would follow and replace the
        // clipboard with the current cell alone.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

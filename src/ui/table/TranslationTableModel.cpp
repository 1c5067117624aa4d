// The grid's model over the paged reader.
#include "ui/table/TranslationTableModel.h"

#include "core/AppError.h"
#include "core/ErrorReport.h"

#include <algorithm>
#include <limits>

namespace {
// Serves table rows to a view in two layers. TranslationTableModel turns the reader's entries into
// texts, flags and headers, and reports a failed read once. TranslationTableSlice exposes a window
// of those rows and passes each request on after adding its first row. Any change to the reader is
// announced as a reset of the table, which the slice repeats as its own after fitting its window
// to the new row count.
constexpr int kColumnsOfTable = TranslationTableModel::kColumns;
} // namespace

TranslationTableModel::TranslationTableModel(QObject* parent) : QAbstractTableModel(parent) {
    m_headers = QStringList(kColumns, QString());
}

TranslationTableModel::~TranslationTableModel() = default;

// The old reader is destroyed between the two reset calls, when views no longer use its rows.
// Clearing m_failing lets the first failure of the new reader be reported.
void TranslationTableModel::setReader(std::unique_ptr<TranslationTableReader> reader) {
    beginResetModel();
    m_reader = std::move(reader);
    m_failing = false;
    endResetModel();
}

void TranslationTableModel::setExtent(const TranslationTableReader::Extent& extent) {
    if (!m_reader) {
        return;
    }
    beginResetModel();
    m_reader->setExtent(extent);
    m_failing = false;
    endResetModel();
}

void TranslationTableModel::rowRemoved(long long row) {
    if (!m_reader) {
        return;
    }
    beginResetModel();
    try {
        m_reader->rowRemoved(row);
    } catch (...) {
        // The reset has to be closed on this path too, or the views would wait for its end. The
        // error then goes on to the caller.
        endResetModel();
        throw;
    }
    m_failing = false;
    endResetModel();
}

void TranslationTableModel::forgetRows() {
    if (!m_reader) {
        return;
    }
    beginResetModel();
    m_reader->forgetPages();
    m_failing = false;
    endResetModel();
}

long long TranslationTableModel::entryCount() const {
    return m_reader ? m_reader->count() : 0;
}

// Const, because data() calls it while the view paints; m_failing is mutable for that reason. The
// first failure sends a message, further ones return null silently, and a successful read arms the
// message again.
const TranslationEntry* TranslationTableModel::entryAt(int row) const {
    if (!m_reader || row < 0 || row >= m_reader->count()) {
        return nullptr;
    }
    try {
        const TranslationEntry* e = m_reader->entry(row);
        m_failing = false;
        return e;
    } catch (...) {
        const AppError e = currentErrorAsAppError();
        if (!m_failing) {
            m_failing = true;
            // The grid asks while it paints: the message waits until the paint is over.
            QMetaObject::invokeMethod(
                const_cast<TranslationTableModel*>(this),
                [self = const_cast<TranslationTableModel*>(this), text = errorMessageText(e)] {
                    Q_EMIT self->readFailed(text);
                },
                Qt::QueuedConnection);
        }
        return nullptr;
    }
}

void TranslationTableModel::setHeaderTexts(const QStringList& texts) {
    m_headers = texts;
    // Missing texts become blanks: two texts given leave the last two columns with empty headers.
    while (m_headers.size() < kColumns) {
        m_headers.append(QString());
    }
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

int TranslationTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    const long long n = entryCount();
    if (n <= 0) {
        return 1; // the empty data row under the header
    }
    // Qt counts rows in int, so a longer table is cut off at the largest int.
    return static_cast<int>(std::min<long long>(n, std::numeric_limits<int>::max()));
}

int TranslationTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QString TranslationTableModel::cellText(const TranslationEntry& e, int column) {
    switch (column) {
    case kScanValue:
        return e.scanValue.toString();
    case kReturnValue:
        return e.returnValue.toString();
    case kUnit:
        if (e.unit.isNull()) {
            return QStringLiteral("0");
        }
        if (e.unit.typeId() == QMetaType::Double) {
            // Up to 15 significant digits without trailing zeros: 2.0 reads "2" and 0.1 reads
            // "0.1".
            return QString::number(e.unit.toDouble(), 'g', 15);
        }
        return e.unit.toString();
    case kDescrip:
        return e.descrip.toString();
    default:
        return {};
    }
}

QVariant TranslationTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    // Alignment and the roles not served are answered before entryAt, so they never cause a page
    // to be read.
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == kUnit) {
            return {}; // the grid's default
        }
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole) {
        return {};
    }
    const TranslationEntry* e = entryAt(index.row());
    return e ? cellText(*e, index.column()) : QString();
}

QVariant TranslationTableModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < m_headers.size() &&
        (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)) {
        return m_headers[section];
    }
    if (orientation == Qt::Vertical && role == Qt::DisplayRole) {
        return section + 1;
    }
    return {};
}

Qt::ItemFlags TranslationTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || entryCount() == 0) {
        return Qt::ItemIsEnabled; // the empty row cannot be chosen
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

TranslationTableSlice::TranslationTableSlice(TranslationTableModel* table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table) {
    // Set before any view can be attached; an empty table already counts one row here.
    m_rows = rowsFor(m_first, m_capacity);
    connect(m_table, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(m_table, &QAbstractItemModel::modelReset, this, [this] {
        const long long total = m_table->rowCount();
        // The table may have shrunk during the reset. With first 90 and capacity 20, a table now
        // of 50 rows gives first 49 and one row.
        m_first = std::clamp<long long>(m_first, 0, std::max<long long>(0, total - 1));
        m_rows = rowsFor(m_first, m_capacity);
        endResetModel();
    });
    connect(m_table, &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation o, int from, int to) {
                if (o == Qt::Horizontal) {
                    Q_EMIT headerDataChanged(o, from, to);
                }
            });
}

// Fewer rows than the capacity near the end of the table: 100 rows, first 95 and capacity 20 give
// 5.
int TranslationTableSlice::rowsFor(long long first, int capacity) const {
    const long long total = m_table->rowCount();
    return static_cast<int>(std::clamp<long long>(total - first, 0, capacity));
}

// With 100 rows and capacity 20, moving from first 80 to 90 removes slice rows 10 to 19 and
// announces rows 0 to 9 as changed. A move that keeps the row count only announces changes.
void TranslationTableSlice::setWindow(long long first, int capacity) {
    capacity = std::max(1, capacity);
    const long long total = m_table->rowCount();
    first = std::clamp<long long>(first, 0, std::max<long long>(0, total - 1));
    const int rows = rowsFor(first, capacity);
    const bool moved = first != m_first;
    // Set before the announcements below, because a view may ask for data while it handles them
    // and must get the rows of the new window.
    m_first = first;
    m_capacity = capacity;
    if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    } else if (rows > m_rows) {
        const int before = m_rows;
        beginInsertRows({}, before, rows - 1);
        m_rows = rows;
        endInsertRows();
        // Only the rows that were there before need this; a view reads inserted rows afresh.
        if (moved && before > 0) {
            Q_EMIT dataChanged(index(0, 0), index(before - 1, kColumnsOfTable - 1));
        }
        return;
    }
    if (moved && m_rows > 0) {
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, kColumnsOfTable - 1));
    }
}

// With first 40 and 20 rows, table row 45 is slice row 5, and table row 60 gives -1.
int TranslationTableSlice::sliceRow(long long tableRow) const {
    return tableRow >= m_first && tableRow < m_first + m_rows ? static_cast<int>(tableRow - m_first)
                                                              : -1;
}

int TranslationTableSlice::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int TranslationTableSlice::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnsOfTable;
}

QVariant TranslationTableSlice::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows) {
        return {};
    }
    return m_table->data(m_table->index(static_cast<int>(tableRow(index.row())), index.column()),
                         role);
}

QVariant TranslationTableSlice::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
    // Row headers show the table's numbering: slice row 0 with first 200 reads 201. Column headers
    // need no shift.
    if (orientation == Qt::Vertical) {
        return m_table->headerData(static_cast<int>(tableRow(section)), orientation, role);
    }
    return m_table->headerData(section, orientation, role);
}

Qt::ItemFlags TranslationTableSlice::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_rows) {
        return Qt::NoItemFlags;
    }
    return m_table->flags(m_table->index(static_cast<int>(tableRow(index.row())), index.column()));
}

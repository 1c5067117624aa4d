// The grid's model over the paged reader.
#include "ui/table/TranslationTableModel.h"

#include "core/AppError.h"
#include "core/ErrorReport.h"

#include <limits>

TranslationTableModel::TranslationTableModel(QObject* parent) : QAbstractTableModel(parent) {
    m_headers = QStringList(kColumns, QString());
}

TranslationTableModel::~TranslationTableModel() = default;

void TranslationTableModel::setReader(std::unique_ptr<TranslationTableReader> reader) {
    beginResetModel();
    m_reader = std::move(reader);
    m_failing = false;
    endResetModel();
}

long long TranslationTableModel::entryCount() const {
    return m_reader ? m_reader->count() : 0;
}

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

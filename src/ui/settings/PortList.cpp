// Filling and describing the scanner dialog's port list.
#include "ui/settings/PortList.h"

#include "core/ErrorReport.h"

#include <QComboBox>

namespace PortList {

namespace {

// Fills a combo box with port numbers and detected serial devices, and puts into words what a port
// number opens. Number rows and describe share one lookup, whose failure yields an empty text
// rather than an error. The meaning of a row travels as item data, from which the delegate builds
// the drawn text.
QString meaningText(int n, const QString& iniPath) {
    QString text;
    ignoringFailures([&] {
        const PortMeaning m = portMeaning(n, iniPath);
        text = m.device + (m.mapped ? QStringLiteral(" (transltr.ini)") : QString()) +
               (m.exists ? QString() : QStringLiteral(", not present"));
    });
    return text;
}

} // namespace

void fill(QComboBox& box, const QString& iniPath, const QString& devRoot) {
    // Clearing and adding rows changes an editable box's text, so it is taken here and put back
    // last.
    const QString text = box.currentText();
    box.clear();
    for (int n = 1; n <= kFixedNumbers; ++n) {
        const QString meaning = meaningText(n, iniPath);
        box.addItem(QString::number(n));
        const int row = box.count() - 1;
        box.setItemData(row, meaning, kMeaningRole);
        box.setItemData(row, meaning, Qt::ToolTipRole);
        box.setItemData(row, meaning, Qt::AccessibleDescriptionRole);
    }
    for (const SerialDevice& d : presentSerialDevices(devRoot)) {
        const std::optional<int> known = mappedNumberOf(d.path, iniPath);
        const QString meaning = known ? QStringLiteral("port %1").arg(*known)
                                      : QStringLiteral("plugged in, gets a free number");
        box.addItem(d.path);
        const int row = box.count() - 1;
        // Only device rows get kDeviceRole, which tells them from the number rows.
        box.setItemData(row, d.path, kDeviceRole);
        box.setItemData(row, meaning, kMeaningRole);
        box.setItemData(row, meaning, Qt::ToolTipRole);
        box.setItemData(row, meaning, Qt::AccessibleDescriptionRole);
    }
    box.setEditText(text);
}

QString describe(const QString& portText, const QString& iniPath) {
    bool ok = false;
    const int n = portText.trimmed().toInt(&ok);
    // "abc", an empty text, "0" and "256" all give an empty answer; " 2 " is trimmed and passes.
    if (!ok || n < 1 || n > 255) {
        return QString();
    }
    const QString meaning = meaningText(n, iniPath);
    return meaning.isEmpty() ? QString() : QStringLiteral("Port %1 opens %2").arg(n).arg(meaning);
}

} // namespace PortList

void PortListDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString meaning = index.data(PortList::kMeaningRole).toString();
    if (!meaning.isEmpty()) {
        // Appended after the base call, which fills option->text from the model and would
        // overwrite it.
        option->text += QStringLiteral("  \u2014  ") + meaning;
    }
}

// The port list of the scanner settings dialog: the numbers 1 to 4, each shown with the
// device it opens on this machine, then the serial devices plugged in now. Picking a
// device gives it a number through transltr.ini; the box always holds a number.
#pragma once

#include "scan/PortMap.h"

#include <QString>
#include <QStyledItemDelegate>

class QComboBox;

namespace PortList {

// Item data: what the entry means (shown beside the number), and for a device entry its path.
constexpr int kMeaningRole = Qt::UserRole + 1;
constexpr int kDeviceRole = Qt::UserRole + 2;
constexpr int kFixedNumbers = 4;

// Refills the list, keeping the box's text.
void fill(QComboBox& box, const QString& iniPath, const QString& devRoot = QStringLiteral("/dev"));
// One line on what a port text opens: "Port 1 opens /dev/ttyS0", with where that comes
// from and whether the device is there; empty when the text is no port number.
QString describe(const QString& portText, const QString& iniPath);

} // namespace PortList

// Draws each entry with its meaning after it, so the box's text stays the bare number.
class PortListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

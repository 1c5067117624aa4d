// The mapping window in the window catalogue: the main window's Data menu item and the
// tray's "Map Accounting" open a new mapping window each time, or bring the open one
// forward.
#pragma once

#include "ui/common/FeatureWindows.h"

#include <QObject>
#include <QPointer>

class frmMap;

class MappingWindows : public QObject {
    Q_OBJECT
public:
    // Registers the mapping window; withdrawn when this goes.
    explicit MappingWindows(QObject* parent = nullptr);
    ~MappingWindows() override;

    // The open mapping window, if any.
    frmMap* current() const;

private:
    std::unique_ptr<QWidget> make();
    QPointer<frmMap> m_current;
};

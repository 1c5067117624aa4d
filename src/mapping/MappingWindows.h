// The mapping window in the window catalogue: the main window's Data menu item and the
// tray's "Map Accounting" open a new mapping window each time, or bring the open one
// forward.
#pragma once

#include "ui/common/FeatureWindows.h"

#include <QObject>
#include <QPointer>

struct AppContext;
class frmMap;

class MappingWindows : public QObject {
    Q_OBJECT
public:
    // Registers the mapping window; withdrawn when this goes.
    // The windows it makes get `context`, which outlives this.
    explicit MappingWindows(AppContext& context, QObject* parent = nullptr);
    ~MappingWindows() override;

    // The open mapping window, if any.
    frmMap* current() const;

private:
    std::unique_ptr<QWidget> make();
    AppContext& m_context;
    QPointer<frmMap> m_current;
};

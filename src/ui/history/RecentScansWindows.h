// The recent scans window in the window catalogue: one window for the run, shown by both
// the main window's Data menu and the tray menu without stopping scanning.
#pragma once

#include "ui/history/frmRecentScans.h"

#include <QObject>
#include <QPointer>

class QWidget;
class ScanHistory;

class RecentScansWindows : public QObject {
    Q_OBJECT
public:
    // Registers the opener (withdrawn when this goes). The window belongs to `owner`.
    RecentScansWindows(ScanHistory& history, QWidget& owner);
    ~RecentScansWindows() override;

    // Shows the window (made when none is open) and brings it forward.
    frmRecentScans* show();
    frmRecentScans* window() const { return m_window; }

private:
    ScanHistory& m_history;
    QWidget& m_owner;
    QPointer<frmRecentScans> m_window;
};

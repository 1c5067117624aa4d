// Opening the recent scans window.
#include "ui/history/RecentScansWindows.h"

#include "ui/common/FeatureWindows.h"
#include "ui/history/frmRecentScans.h"

RecentScansWindows::RecentScansWindows(ScanHistory& history, QWidget& owner)
    : QObject(&owner), m_history(history), m_owner(owner) {
    FeatureWindows::registerSideWindow(SideWindow::RecentScans, [this] { show(); });
}

RecentScansWindows::~RecentScansWindows() {
    FeatureWindows::registerSideWindow(SideWindow::RecentScans, {});
}

frmRecentScans* RecentScansWindows::show() {
    if (!m_window) {
        // A window of its own that closes with the owner; closing it frees it.
        m_window = new frmRecentScans(m_history, &m_owner);
        m_window->setWindowFlags(m_window->windowFlags() | Qt::Window);
        m_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (m_window->isMinimized()) {
        m_window->showNormal();
    } else {
        m_window->show();
    }
    m_window->raise();
    m_window->activateWindow();
    return m_window;
}

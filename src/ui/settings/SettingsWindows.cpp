// The main settings dialog's lifetime and the system settings registration.
#include "ui/settings/SettingsWindows.h"

#include "ui/common/AppContext.h"
#include "ui/common/FeatureWindows.h"

// Registers a window factory and an accounting reader, both served by one dialog loaded on first
// use, except that tray requests get their own. m_hidden owns that dialog until make hands it
// over; m_current follows it afterwards and turns null when it is destroyed, so the next use loads
// a new one.
MainSetupDialog::MainSetupDialog(SetupLinks links, AppContext& context, QObject* parent)
    : QObject(parent), m_links(std::move(links)), m_context(context) {
    FeatureWindows::registerWindow(FeatureWindow::SystemSettings,
                                   [this](WindowRequester r) { return make(r); });
    FeatureWindows::setAccountingSystemReader([this] { return dialog().accountingSystem(); });
}

MainSetupDialog::~MainSetupDialog() {
    FeatureWindows::registerWindow(FeatureWindow::SystemSettings, {});
    FeatureWindows::setAccountingSystemReader({});
}

frmSetup& MainSetupDialog::dialog() {
    if (!m_current) {
        m_hidden = std::make_unique<frmSetup>(m_links, m_context);
        m_hidden->Form_Load();
        // Set after Form_Load, so a load that throws is tried again with a new dialog.
        m_current = m_hidden.get();
    }
    return *m_current;
}

std::unique_ptr<QWidget> MainSetupDialog::make(WindowRequester requester) {
    if (requester == WindowRequester::Tray) {
        auto fresh = std::make_unique<frmSetup>(m_links, m_context);
        fresh->Form_Load();
        return fresh;
    }
    if (m_current && !m_hidden) {
        // Already shown: there is only one main settings dialog.
        m_current->raise();
        m_current->activateWindow();
        return nullptr;
    }
    dialog();
    // An empty m_hidden beside a set m_current means the dialog has been handed over.
    return std::move(m_hidden);
}

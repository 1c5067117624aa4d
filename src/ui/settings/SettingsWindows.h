// The system settings dialog in the window catalogue. The main settings dialog is one
// dialog for the whole run: the current accounting system is read from it, loading it
// hidden when it is not loaded; the main menu shows that same dialog, and closing it
// unloads it (the next use loads it again). The tray makes a new dialog each time.
#pragma once

#include "ui/common/FeatureWindows.h"
#include "ui/settings/frmSetup.h"

#include <QObject>
#include <QPointer>

#include <memory>

struct AppContext;

class MainSetupDialog : public QObject {
    Q_OBJECT
public:
    // Registers the system settings window and the accounting-system reader; both are
    // withdrawn when this goes.
    MainSetupDialog(SetupLinks links, AppContext& context, QObject* parent = nullptr);
    ~MainSetupDialog() override;

    // The main settings dialog, loaded hidden first when it is not loaded.
    frmSetup& dialog();
    bool isLoaded() const { return !m_current.isNull(); }

private:
    std::unique_ptr<QWidget> make(WindowRequester requester);

    SetupLinks m_links;
    AppContext& m_context;
    std::unique_ptr<frmSetup> m_hidden; // loaded, not yet handed to the main menu
    QPointer<frmSetup> m_current;       // the loaded main settings dialog, wherever it is
};

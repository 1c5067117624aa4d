// The maintenance commands in the catalogue of the main window's menus.
#include "maintenance/MaintenanceRegistration.h"

#include "maintenance/MaintenanceCommands.h"
#include "maintenance/MaintenanceFiles.h"
#include "maintenance/ProgressWork.h"
#include "ui/common/AppContext.h"
#include "ui/common/FeatureWindows.h"

#include "core/ErrorReport.h"
#include "store/Settings.h"

#include <QFileInfo>
#include <QObject>
#include <QWidget>

namespace {

// Owns the commands and their helpers as a child of the main window, and takes them out of
// the catalogue when it goes.
class MaintenanceHost : public QObject {
public:
    MaintenanceHost(ScanController& scan, QWidget& mainWindow, AppContext& context)
        : QObject(&mainWindow), m_work(&mainWindow), m_commands(scan, m_work, m_files, context) {
        FeatureWindows::registerCommand(MaintenanceCommand::Backup,
                                        [this] { m_commands.mnuFileBackup(); });
        FeatureWindows::registerCommand(MaintenanceCommand::Compact,
                                        [this] { m_commands.mnuFileCompact(); });
        FeatureWindows::registerCommand(MaintenanceCommand::Repair,
                                        [this] { m_commands.mnuFileRepair(); });
        FeatureWindows::registerCommand(MaintenanceCommand::Restore,
                                        [this] { m_commands.mnuFileRestore(); });
    }
    ~MaintenanceHost() override {
        // Steps still running end before the commands and files they use go.
        m_work.abandon();
        for (MaintenanceCommand kind : {MaintenanceCommand::Backup, MaintenanceCommand::Compact,
                                        MaintenanceCommand::Repair, MaintenanceCommand::Restore}) {
            FeatureWindows::registerCommand(kind, {});
        }
    }

private:
    MaintenanceFiles m_files;
    ProgressWork m_work;
    MaintenanceCommands m_commands;
};

} // namespace

void registerMaintenanceCommands(ScanController& scan, QWidget& mainWindow, AppContext& context) {
    new MaintenanceHost(scan, mainWindow, context);
}

void removeStaleMaintenanceFiles() {
    ignoringFailures([] {
        const QStringList removed =
            MaintenanceFiles::removeStaleWorkFiles(QFileInfo(localDatabasePath()).absolutePath());
        if (!removed.isEmpty()) {
            qInfo("Removed work files left by an earlier maintenance: %s",
                  qUtf8Printable(removed.join(QStringLiteral(", "))));
        }
    });
}

// The feature windows this build has. A window's menu items stay disabled until its maker
// is registered here (settings dialogs, translation table, mapping window, backup,
// compact and repair).
#include "app/FeatureRegistration.h"

#include "maintenance/MaintenanceRegistration.h"
#include "mapping/MappingWindows.h"
#include "mapping/quickbooks/QuickBooksLink.h"
#include "scan/ScanController.h"
#include "ui/common/AppContext.h"
#include "ui/common/FeatureWindows.h"
#include "ui/history/RecentScansWindows.h"
#include "ui/main/frmMain.h"
#include "ui/settings/SettingsWindows.h"
#include "ui/settings/frmSetupScanner.h"
#include "ui/table/TableWindows.h"

void registerFeatureWindows(frmMain& main, AppContext& context) {
    // The main settings dialog lives as long as the main window that owns it.
    new MainSetupDialog(
        SetupLinks{
            .showAccounting = [&main](const QString& name) { main.showAccountingSystem(name); },
            .showPattern = [&main](const QString& pattern) { main.showPatternText(pattern); },
        },
        context, &main);
    new ScannerSetupWindows(context, &main);
    new RecentScansWindows(main.scanController().history(), main);
    new MappingWindows(context, &main);
    setQuickBooksReader(std::make_unique<QbxmlQuickBooksReader>());
    registerMaintenanceCommands(main.scanController(), main, context);
    registerTranslationTableWindow();
}

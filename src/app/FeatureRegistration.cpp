// The feature windows this build has. A window's menu items stay disabled until its maker
// is registered here (settings dialogs, translation table, mapping window, backup,
// compact and repair).
#include "app/FeatureRegistration.h"

#include "ui/common/FeatureWindows.h"
#include "ui/main/frmMain.h"

void registerFeatureWindows(frmMain& main) {
    (void)main;
}

// The feature windows this build has. A window's menu items stay disabled until its maker
// is registered here (settings dialogs, translation table, mapping window, backup,
// compact and repair).
#include "FeatureRegistration.h"

#include "FeatureWindows.h"
#include "frmMain.h"

void registerFeatureWindows(frmMain& main) {
    (void)main;
}

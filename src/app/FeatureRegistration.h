// Puts the feature windows and maintenance commands that this build has into the
// catalogue the menus open them from.
#pragma once

class frmMain;
struct AppContext;

// The windows get the run's services from `context`, which outlives them.
void registerFeatureWindows(frmMain& main, AppContext& context);

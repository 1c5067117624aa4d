// Puts the feature windows and maintenance commands that this build has into the
// catalogue the menus open them from.
#pragma once

class frmMain;

void registerFeatureWindows(frmMain& main);

// Puts the File menu's Backup, Compact, Repair and Restore commands into the catalogue the
// main window runs them from.
#pragma once

struct AppContext;
class QWidget;
class ScanController;

// The commands live as long as `mainWindow`; they stop and start scanning through `scan`
// and ask and tell through the context's prompter.
void registerMaintenanceCommands(ScanController& scan, QWidget& mainWindow, AppContext& context);

// Removes the work files that a backup, compaction, repair or restore cut short (the
// program ended, the power failed) left beside the local database, unless a running
// program still holds them. Never fails.
void removeStaleMaintenanceFiles();

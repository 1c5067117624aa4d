// Puts the File menu's Backup, Compact, Repair and Restore commands into the catalogue the
// main window runs them from.
#pragma once

class QWidget;
class ScanController;

// The commands live as long as `mainWindow`; they stop and start scanning through `scan`.
void registerMaintenanceCommands(ScanController& scan, QWidget& mainWindow);

// The catalogue of the windows that the main window's menus and the tray menu open
// (settings dialogs, translation table, mapping window) and of the database maintenance
// commands. Each window's own library registers a maker here at program start; until one
// is registered, the menu items that would open it stay disabled.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

enum class FeatureWindow { SystemSettings, ScannerSettings, TranslationTable, MapAccounting };
enum class MaintenanceCommand { Backup, Compact, Repair };

// Who asks for the window: the main window's menu (which keeps one settings dialog for
// the whole run) or the tray menu (which makes a new settings dialog each time).
enum class WindowRequester { MainMenu, Tray };

// Returns the window to show (not yet shown), or nullptr when it cannot be made.
using FeatureWindowMaker = std::function<QWidget*(WindowRequester)>;

namespace FeatureWindows {

void registerWindow(FeatureWindow kind, FeatureWindowMaker maker);
bool has(FeatureWindow kind);
QWidget* make(FeatureWindow kind, WindowRequester requester);

void registerCommand(MaintenanceCommand kind, std::function<void()> command);
bool has(MaintenanceCommand kind);
void run(MaintenanceCommand kind);

// The current accounting system: the text of the main settings dialog's accounting box,
// once that dialog registers its reader. Until then the Accounting setting.
void setAccountingSystemReader(std::function<QString()> reader);
QString currentAccountingSystem();

// What a feature window does when it closes: with the main window hidden to the tray by
// the user, scanning is switched on again; otherwise the main window comes back, and its
// activation applies the automatic start. The main window installs the handler.
void setClosedHandler(std::function<void()> handler);
void featureWindowClosed();

// Forgets every registration (tests).
void clearAll();

} // namespace FeatureWindows

// The catalogue of the windows that the main window's menus and the tray menu open
// (settings dialogs, translation table, mapping window) and of the database maintenance
// commands. Each window's own library registers a maker here at program start; until one
// is registered, the menu items that would open it stay disabled.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

enum class FeatureWindow { SystemSettings, ScannerSettings, TranslationTable, MapAccounting };
enum class MaintenanceCommand { Backup, Compact, Repair, Restore };
enum class SideWindow { RecentScans };

// Who asks for the window: the main window's menu or the tray menu. Either way the window
// is a new one that belongs to the menu's window and is deleted when it closes: what a
// dialog must keep for the whole run (the main settings dialog's accounting system) lives
// outside the window.
enum class WindowRequester { MainMenu, Tray };

// Makes the window to show (not yet shown) and hands it over, or nullptr when it cannot
// be made.
using FeatureWindowMaker = std::function<std::unique_ptr<QWidget>(WindowRequester)>;

namespace FeatureWindows {

void registerWindow(FeatureWindow kind, FeatureWindowMaker maker);
bool has(FeatureWindow kind);
std::unique_ptr<QWidget> make(FeatureWindow kind, WindowRequester requester);

// How a menu opens a feature window. A window this build does not have is neither asked
// about nor made. Otherwise `mayOpen` comes first (the question whether scanning may
// stop), so that its No leaves nothing made; then the window is made and given to `owner`
// (it stays a window of its own, is deleted when it closes and at the latest with the
// owner), `beforeShow` runs (the menu's window making way), and the window is shown and
// brought forward. Returns the window shown, or nullptr.
QWidget* open(FeatureWindow kind, WindowRequester requester, QWidget& owner,
              const std::function<bool()>& mayOpen, const std::function<void()>& beforeShow = {});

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

// Windows that show beside scanning (SideWindow): no stop-before-dialog question, the
// menu's window stays as it is, and both menus show the one window of the run (made by the
// opener, which shows it and brings it forward).
void registerSideWindow(SideWindow kind, std::function<void()> show);
bool has(SideWindow kind);
void show(SideWindow kind);

// Forgets every registration (tests).
void clearAll();

} // namespace FeatureWindows

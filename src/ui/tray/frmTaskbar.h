// The invisible window that owns the notification-area icon: the icon and tip show
// whether scanning is off, on, or on in keyboard wedge mode, and (a status of our own)
// on but waiting for a disconnected scanner to come back; the pop-up menu offers the
// dialogs, the recent return patterns, scanning on/off, show/hide and exit.
#pragma once

#include "scan/TrayStatus.h"
#include "ui/common/FeatureWindows.h"

#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>
#include <cstdint>

class QAction;
class QMenu;
class ScanController;
class TrayHost;
class frmMessage;

class frmTaskbar : public QWidget {
    Q_OBJECT
public:
    // Whether a notification area is there: asked of the desktop, or fixed (tests).
    enum class TrayMode { Detect, Available, Missing };

    struct TaskBarIconPicture {
        QIcon icon;
        QString tip;
    };
    static constexpr int kMaxRecentPatterns = 5;

    frmTaskbar(TrayHost& host, ScanController& scan, TrayMode mode = TrayMode::Detect,
               QWidget* parent = nullptr);
    ~frmTaskbar() override;

    // Loading: status 0, the record from TaskBarIcon(0), the icon added.
    void Form_Load();
    // Closing: the icon removed.
    void Form_Unload();

    // Clamps a raw number to 0..2 (TrayStatus) and makes it the shown status (through the
    // scanning state, which keeps the status). Returns the number of the status now shown.
    // The disconnected status (3) is scanning's own and cannot be set this way.
    int SetStatus(std::int16_t status);
    TrayStatus SetStatus(TrayStatus status);
    TrayStatus status() const;
    // Adds the icon (true) or removes it (false) when it is not in that state already.
    void IconSwitch(bool on);
    bool iconShown() const { return m_iconShown; }

    // Fills the pop-up menu (recent patterns with the current one ticked, Enable/Disable,
    // Show/Close) and shows it at the mouse position. A failure to fill it is reported
    // and nothing is shown.
    void Menu();
    // Fills the menu without showing it; throws on a database failure.
    void fillMenu();
    QMenu* muMu() const { return m_menu; }
    // A menu item by its name (MuSystem, MuAS(0), muExit ...).
    QAction* menuItem(const QString& name) const;

    // Tray mouse buttons.
    void leftButtonUp();
    void rightButtonUp();

    // Whether hiding to the tray can hide the main window (else it minimises it).
    bool trayAvailable() const;
    // A short notice without a modal box: a tray balloon, or the timed message window
    // where there is no tray. `icon` is the balloon's (a warning unless good news).
    void showNotice(const QString& message,
                    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Warning);

    // The pictures by status: 0 to 2 as their numbers say, 3 disconnected (whose tip is
    // completed with the port when shown).
    const TaskBarIconPicture& TaskBarIcon(int index) const { return m_pictures.at(index); }
    QSystemTrayIcon& platformIcon() { return m_tray; }
    // The window last opened from this menu (null when none or gone).
    QWidget* lastOpenedWindow() const { return m_lastOpened; }

    // Whether the user hid the main window to the tray.
    bool hidMain() const { return m_hidMain; }
    void setHidMain(bool hidden);

Q_SIGNALS:
    void hidMainChanged(bool hidden);

private:
    void applyStatus(TrayStatus status);
    void openFromMenu(FeatureWindow kind);
    void choosePattern(int index);
    void buildMenu();
    void refreshDialogItems();
    QAction* addItem(QMenu* menu, const QString& name, const QString& caption);

    TrayHost& m_host;
    ScanController& m_scan;
    TrayMode m_mode;
    std::array<TaskBarIconPicture, kTrayStatusCount> m_pictures;
    QSystemTrayIcon m_tray;
    QMenu* m_menu = nullptr;
    QMenu* m_appendMenu = nullptr;
    std::array<QAction*, kMaxRecentPatterns> m_MuAS{};
    bool m_iconShown = false;
    bool m_hidMain = false;
    bool m_filledForPopup = false; // Menu() filled it; aboutToShow need not

    QPointer<QWidget> m_lastOpened;
    QPointer<frmMessage> m_notice;
};

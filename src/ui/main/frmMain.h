// The main window: current settings (accounting system, active return pattern, scanning
// mode), the choice of the active return pattern with its recency ranks, scanning on and
// off, hiding to the tray and the menus that open the other windows.
#pragma once

#include "ui/common/FeatureWindows.h"
#include "ui/tray/TrayHost.h"
#include "ui/tray/frmTaskbar.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class ScanController;

class frmMain : public QMainWindow, public TrayHost {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Velmora Translator");

    explicit frmMain(ScanController& scan, QWidget* parent = nullptr);
    ~frmMain() override;

    // The tray window; set before loading.
    void setTaskbar(frmTaskbar* taskbar);
    frmTaskbar* taskbar() const { return m_taskbar; }
    ScanController& scanController() { return m_scan; }

    // The load sequence, run once before the window is first shown. A failure is reported
    // and stops the remaining steps; the program runs on with scanning off.
    void Form_Load();
    // What happens each time the window becomes the active window.
    void Form_Activate();

    // TrayHost
    bool isMainVisible() const override;
    void PopUp() override;
    void hideMain() override;
    void hideToTray() override;
    void focusMain() override;
    QString currentPatternName() const override;
    void applyStoredPattern(const QString& string, const QString& name) override;
    void exitProgram() override;

    // Opens a feature window from the menus (stop-before-dialog question, main window
    // hidden, the window shown).
    void openFeatureWindow(FeatureWindow kind);
    // Enables the menu items whose windows and commands are registered (also done each
    // time a menu opens).
    void refreshFeatureItems();
    // Runs when a feature window closes: scanning on again when the user had hidden the
    // main window to the tray, else the main window back.
    void featureWindowClosed();

    // What the system settings dialog puts in place when it saves: the accounting box,
    // and the pattern box (whose change makes the pattern the active one).
    void showAccountingSystem(const QString& name);
    void showPatternText(const QString& pattern);

    // The pattern selection (a pick in CmbApStr).
    void CmbApStr_Click();
    bool isSelectingPattern() const { return m_busy; }

Q_SIGNALS:
    // The main window closed: the program ends.
    void programEnded();

protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildControls();
    void buildMenus();
    QAction* addMenuItem(QMenu* menu, const QString& name, const QString& caption);
    void txtAppend_Change();
    // The loaded active pattern into the pattern box, with the change applied at once so
    // that its failure is the load's. Throws.
    void showLoadedPattern(const QString& pattern);
    // The pattern box's text becomes the active pattern, and the list is refilled with
    // each entry showing that pattern picked: by `pick` when given, else by the list's
    // own signal. Throws on a database failure.
    void usePatternText(const QString& text, const std::function<void(int)>& pick);
    // The pick in CmbApStr: the stored pattern of the chosen name put in place and ranked.
    // Nothing while a pick runs. Throws on a database failure.
    void pickListedPattern();
    void onFocusWindowChanged();
    void noteNoTray();
    bool handleRightButton(QWidget* watched, QEvent* e);

    ScanController& m_scan;
    QPointer<frmTaskbar> m_taskbar;

    QPushButton* m_cmdScan = nullptr;
    QPushButton* m_cmdExit = nullptr;
    QPushButton* m_CmdQuit = nullptr;
    QGroupBox* m_fraMain = nullptr;
    QLabel* m_lblAccSys = nullptr;
    QLineEdit* m_txtAcc = nullptr;
    QLabel* m_lblAppend = nullptr;
    QLineEdit* m_txtAppend = nullptr;
    QLabel* m_Label1 = nullptr;
    QComboBox* m_CmbApStr = nullptr;
    QLabel* m_LbScanMode = nullptr;
    QAction* m_mnuFMap = nullptr;
    QAction* m_mnuFSettings = nullptr;
    QAction* m_mnuSettingsScanner = nullptr;
    QAction* m_mnuFDatEnter = nullptr;
    QAction* m_mnuRecentScans = nullptr;
    QAction* m_mnuFileBackup = nullptr;
    QAction* m_mnuFileCompact = nullptr;
    QAction* m_mnuFileRepair = nullptr;
    QAction* m_mnuFileRestore = nullptr;

    bool m_busy = false;           // a pattern is being selected
    bool m_activationArmed = true; // the next activation runs Form_Activate
    bool m_activationQueued = false;
    bool m_noTrayNoted = false;
    bool m_closing = false;
    Qt::MouseButton m_lastButton = Qt::NoButton;
};

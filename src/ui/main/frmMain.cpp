// The main window.
#include "ui/main/frmMain.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "scan/ScanController.h"
#include "store/Database.h"
#include "store/PatternStore.h"
#include "store/ProgramFolder.h"
#include "store/ReturnPattern.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "store/SettingsStore.h"
#include "ui/common/UpdateNames.h"
#include "ui/main/frmAbout.h"
#include "ui/tray/StatusIcons.h"
#include "ui/tray/frmTaskbar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace {
// Form_Activate shows one of these two captions, chosen by RetAsScan. The label's minimum width is
// measured from this one.
const QString kWedgeMode = QStringLiteral("Scanner In Keyboard Wedge Mode");
const QString kVelmoraMode = QStringLiteral("Scanner In Velmora Mode");
// The leading blank parts it from the accounting system's name: "Ledger" becomes "Ledger Item
// Map".
const QString kItemMapSuffix = QStringLiteral(" Item Map");
const QString kNoTrayNotice =
    QStringLiteral("This desktop has no notification area: the window is minimised instead of "
                   "hidden.");

QLabel* makeLabel(const QString& name, const QString& caption, QWidget* parent) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

} // namespace

// Only builds and connects; the database and the port wait for Form_Load. The controls must exist
// before the connections below use them. The tray side arrives later through setTaskbar, which is
// why m_taskbar is tested wherever it is used.
frmMain::frmMain(ScanController& scan, QWidget* parent) : QMainWindow(parent), m_scan(scan) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(drawProductPicture(64)));
    // The window gets a fixed size at the end of this constructor, so maximising would have no
    // meaning.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    buildControls();
    buildMenus();

    connect(&m_scan, &ScanController::captionChanged, m_cmdScan, &QPushButton::setText);
    connect(m_cmdScan, &QPushButton::clicked, this,
            [this] { runHandler([this] { m_scan.cmdScan_Click(); }); });
    // Despite its name cmdExit only hides the window. CmdQuit is the button that ends the program.
    connect(m_cmdExit, &QPushButton::clicked, this,
            [this] { runHandler([this] { hideToTray(); }); });
    connect(m_CmdQuit, &QPushButton::clicked, this, &frmMain::exitProgram);
    // `activated` is raised by a user's pick and not by setCurrentIndex, so the selection made in
    // applyStoredPattern does not come back here as another pick.
    connect(m_CmbApStr, &QComboBox::activated, this, [this](int) { CmbApStr_Click(); });
    // The box is read-only, so these changes come from the program's own setText calls. Setting
    // the text it already has raises nothing.
    connect(m_txtAppend, &QLineEdit::textChanged, this, [this] { txtAppend_Change(); });
    auto notice = [this](const QString& message) {
        if (m_taskbar) {
            m_taskbar->showNotice(message);
        }
    };
    connect(&m_scan, &ScanController::scanProblem, this, notice);
    connect(&m_scan, &ScanController::portLost, this, notice);
    connect(&m_scan, &ScanController::portDisconnected, this, notice);
    connect(&m_scan, &ScanController::portReopenFailed, this, notice);
    // Good news gets the information icon; the problems above leave the icon to showNotice's
    // default.
    connect(&m_scan, &ScanController::portReconnected, this, [this](const QString& message) {
        if (m_taskbar) {
            m_taskbar->showNotice(message, QSystemTrayIcon::Information);
        }
    });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &frmMain::onFocusWindowChanged);

    // The handler is kept outside this object and holds `this`, so closeEvent and the destructor
    // both withdraw it.
    FeatureWindows::setClosedHandler([this] { featureWindowClosed(); });
    // Comes last because the size hint depends on the controls and menus built above.
    setFixedSize(sizeHint());
}

// Withdraws the handler once more, for a window destroyed without having been closed.
frmMain::~frmMain() {
    FeatureWindows::setClosedHandler({});
    // Feature windows still open are deleted after this, with the QWidget part: the focus
    // leaving them must not reach the main window that is already gone.
    disconnect(qApp, &QGuiApplication::focusWindowChanged, this, &frmMain::onFocusWindowChanged);
}

void frmMain::buildControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("frmMainSurface"));
    setCentralWidget(central);

    m_fraMain = new QGroupBox(QStringLiteral("Current Settings"), central);
    m_fraMain->setObjectName(QStringLiteral("fraMain"));
    m_lblAccSys =
        makeLabel(QStringLiteral("lblAccSys"), QStringLiteral("Accounting System:"), m_fraMain);
    m_txtAcc = new QLineEdit(m_fraMain);
    m_txtAcc->setObjectName(QStringLiteral("txtAcc"));
    m_txtAcc->setReadOnly(true); // read, not greyed out
    m_lblAppend = makeLabel(QStringLiteral("lblAppend"), QStringLiteral("Scanner Return Pattern: "),
                            m_fraMain);
    // The starting text is set before the constructor connects textChanged, so it does not reach
    // the change handler or the active pattern.
    m_txtAppend = new QLineEdit(QStringLiteral("##StartUp##"), m_fraMain);
    m_txtAppend->setObjectName(QStringLiteral("txtAppend"));
    m_txtAppend->setReadOnly(true);
    m_txtAppend->setToolTip(m_txtAppend->text());
    m_Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("Scanner Return Pattern Mode:"),
                         m_fraMain);
    m_CmbApStr = new QComboBox(m_fraMain);
    m_CmbApStr->setObjectName(QStringLiteral("CmbApStr"));
    m_CmbApStr->setEditable(false);
    m_LbScanMode = makeLabel(QStringLiteral("LbScanMode"), QString(), m_fraMain);
    m_LbScanMode->setAlignment(Qt::AlignCenter);
    // Wide enough for the wedge caption from the start, since the label is empty when the window's
    // fixed size is taken.
    m_LbScanMode->setMinimumWidth(m_LbScanMode->fontMetrics().horizontalAdvance(kWedgeMode) + 8);

    auto* grid = new QGridLayout(m_fraMain);
    grid->addWidget(m_lblAccSys, 0, 0);
    grid->addWidget(m_txtAcc, 0, 1);
    grid->addWidget(m_lblAppend, 1, 0);
    grid->addWidget(m_txtAppend, 1, 1);
    grid->addWidget(m_Label1, 2, 0);
    grid->addWidget(m_CmbApStr, 2, 1);
    grid->addWidget(m_LbScanMode, 3, 0, 1, 2);
    grid->setColumnMinimumWidth(1, 240);

    m_cmdScan = new QPushButton(ScanController::kStartCaption, central);
    m_cmdScan->setObjectName(QStringLiteral("cmdScan"));
    m_cmdExit = new QPushButton(QStringLiteral("H&ide"), central);
    m_cmdExit->setObjectName(QStringLiteral("cmdExit"));
    m_CmdQuit = new QPushButton(QStringLiteral("E&xit"), central);
    m_CmdQuit->setObjectName(QStringLiteral("CmdQuit"));
    // The controller's present caption replaces the starting one, in case it differs already.
    // Later changes arrive through captionChanged.
    m_cmdScan->setText(m_scan.caption());

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdScan);
    buttons->addStretch(1);
    buttons->addWidget(m_cmdExit);
    buttons->addWidget(m_CmdQuit);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(m_fraMain);
    layout->addLayout(buttons);

    // The pattern box only shows the pattern; the keyboard goes on to the list.
    m_txtAppend->installEventFilter(this);
    // These are the surfaces where a right click is passed on to the tray part (see eventFilter).
    // The casts give the list a single element type.
    for (QWidget* w : {central, static_cast<QWidget*>(m_fraMain), static_cast<QWidget*>(m_Label1),
                       static_cast<QWidget*>(m_lblAccSys), static_cast<QWidget*>(m_lblAppend),
                       static_cast<QWidget*>(m_LbScanMode)}) {
        w->installEventFilter(this);
    }
}

QAction* frmMain::addMenuItem(QMenu* menu, const QString& name, const QString& caption) {
    // The caption "-" stands for a separator. It gets an object name like any other item, so it
    // can be found and hidden.
    QAction* a = caption == QLatin1String("-") ? menu->addSeparator() : menu->addAction(caption);
    a->setObjectName(name);
    return a;
}

void frmMain::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    m_mnuFileBackup =
        addMenuItem(file, QStringLiteral("mnuFileBackup"), QStringLiteral("&Backup Data"));
    m_mnuFileCompact =
        addMenuItem(file, QStringLiteral("mnuFileCompact"), QStringLiteral("&Compact Data"));
    m_mnuFileRepair =
        addMenuItem(file, QStringLiteral("mnuFileRepair"), QStringLiteral("&Repair Data"));
    m_mnuFileRestore =
        addMenuItem(file, QStringLiteral("mnuFileRestore"), QStringLiteral("R&estore Data"));
    // This separator and Printer Setup are created under their names but stay out of sight.
    addMenuItem(file, QStringLiteral("mnuFileDelim"), QStringLiteral("-"))->setVisible(false);
    addMenuItem(file, QStringLiteral("mnuFilePrinterSetup"), QStringLiteral("&Printer Setup"))
        ->setVisible(false);
    addMenuItem(file, QStringLiteral("mnuFileDelim2"), QStringLiteral("-"));
    QAction* close = addMenuItem(file, QStringLiteral("MnuFClose"), QStringLiteral("C&lose"));
    QAction* exitItem = addMenuItem(file, QStringLiteral("mnuFExit"), QStringLiteral("E&xit"));

    QMenu* settings = menuBar()->addMenu(QStringLiteral("S&ettings"));
    settings->setObjectName(QStringLiteral("mnuSettings"));
    m_mnuFSettings =
        addMenuItem(settings, QStringLiteral("mnuFSettings"), QStringLiteral("S&ystem"));
    m_mnuSettingsScanner =
        addMenuItem(settings, QStringLiteral("mnuSettingsScanner"), QStringLiteral("S&canner"));

    QMenu* dataMenu = menuBar()->addMenu(QStringLiteral("&Data"));
    dataMenu->setObjectName(QStringLiteral("mnuData"));
    m_mnuFMap =
        addMenuItem(dataMenu, QStringLiteral("mnuFMap"), QStringLiteral("&Map  Accounting"));
    m_mnuFDatEnter =
        addMenuItem(dataMenu, QStringLiteral("mnuFDatEnter"), QStringLiteral("&Translation Table"));
    m_mnuRecentScans =
        addMenuItem(dataMenu, QStringLiteral("mnuRecentScans"), QStringLiteral("&Recent Scans"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    QAction* contact =
        addMenuItem(help, QStringLiteral("mnuAbContact"), QStringLiteral("&Contact Info"));
    QAction* contents =
        addMenuItem(help, QStringLiteral("mnuAHelp"), QStringLiteral("Contents and Index"));
    contents->setVisible(false);
    contents->setEnabled(false);

    // Close does the same as the Hide button and leaves the program running. Exit goes through
    // exitProgram.
    connect(close, &QAction::triggered, this, [this] { runHandler([this] { hideToTray(); }); });
    connect(exitItem, &QAction::triggered, this, &frmMain::exitProgram);
    connect(m_mnuFSettings, &QAction::triggered, this,
            [this] { openFeatureWindow(FeatureWindow::SystemSettings); });
    connect(m_mnuSettingsScanner, &QAction::triggered, this,
            [this] { openFeatureWindow(FeatureWindow::ScannerSettings); });
    connect(m_mnuFMap, &QAction::triggered, this,
            [this] { openFeatureWindow(FeatureWindow::MapAccounting); });
    connect(m_mnuFDatEnter, &QAction::triggered, this,
            [this] { openFeatureWindow(FeatureWindow::TranslationTable); });
    // Unlike the feature windows above, this one opens beside the main window: scanning is not
    // stopped and the main window is not hidden.
    connect(m_mnuRecentScans, &QAction::triggered, this,
            [] { runHandler([] { FeatureWindows::show(SideWindow::RecentScans); }); });
    connect(m_mnuFileBackup, &QAction::triggered, this,
            [] { runHandler([] { FeatureWindows::run(MaintenanceCommand::Backup); }); });
    connect(m_mnuFileCompact, &QAction::triggered, this,
            [] { runHandler([] { FeatureWindows::run(MaintenanceCommand::Compact); }); });
    connect(m_mnuFileRepair, &QAction::triggered, this,
            [] { runHandler([] { FeatureWindows::run(MaintenanceCommand::Repair); }); });
    connect(m_mnuFileRestore, &QAction::triggered, this,
            [] { runHandler([] { FeatureWindows::run(MaintenanceCommand::Restore); }); });
    connect(contact, &QAction::triggered, this, [this] {
        runHandler([this] {
            // The title is read at the click, because Form_Load fills it in only after the menus
            // are built.
            frmAbout about(m_scan.settings().current().AppTitle, this);
            about.exec();
        });
    });
    // Openers can be registered and withdrawn while the program runs, so the items are brought up
    // to date each time one of these menus is about to open. The call below sets their first
    // state.
    for (QMenu* m : {file, settings, dataMenu}) {
        connect(m, &QMenu::aboutToShow, this, &frmMain::refreshFeatureItems);
    }
    refreshFeatureItems();
}

void frmMain::refreshFeatureItems() {
    // Windows and commands this build does not have yet stay in the menus, disabled.
    m_mnuFSettings->setEnabled(FeatureWindows::has(FeatureWindow::SystemSettings));
    m_mnuSettingsScanner->setEnabled(FeatureWindows::has(FeatureWindow::ScannerSettings));
    m_mnuFMap->setEnabled(FeatureWindows::has(FeatureWindow::MapAccounting));
    m_mnuFDatEnter->setEnabled(FeatureWindows::has(FeatureWindow::TranslationTable));
    m_mnuRecentScans->setEnabled(FeatureWindows::has(SideWindow::RecentScans));
    m_mnuFileBackup->setEnabled(FeatureWindows::has(MaintenanceCommand::Backup));
    m_mnuFileCompact->setEnabled(FeatureWindows::has(MaintenanceCommand::Compact));
    m_mnuFileRepair->setEnabled(FeatureWindows::has(MaintenanceCommand::Repair));
    m_mnuFileRestore->setEnabled(FeatureWindows::has(MaintenanceCommand::Restore));
}

void frmMain::setTaskbar(frmTaskbar* taskbar) {
    m_taskbar = taskbar;
}

// Brings up the stored state in a fixed order: database, settings, port, pattern, captions and
// last the automatic start. The first failure skips the remaining steps. The guard then words the
// error through the controller and lets it reset itself by the error number.
void frmMain::Form_Load() {
    // Only the text colour is greyed. The box itself stays enabled, so its tooltip and text
    // selection go on working.
    QPalette grey = m_txtAppend->palette();
    grey.setColor(QPalette::Text, grey.color(QPalette::Disabled, QPalette::Text));
    m_txtAppend->setPalette(grey);
    // Nothing else uses the folder; a folder that cannot be made does not matter.
    ignoringFailures([] { QDir(dataFolder()).mkpath(QStringLiteral("Exports")); });
    runHandler(
        [this] {
            // A reference and not a copy: the lines after reload() must see the values it has just
            // loaded.
            AppSettingsRecord& s = m_scan.settings().record();
            s.AppTitle = kCaption;
            s.LocalDatabasePath = localDatabasePath();
            {
                // The database is upgraded and closed again before reload(), so the steps that
                // follow meet the current schema and no connection left open here.
                Database db = Database::open(s.LocalDatabasePath);
                upgradeLocalDatabase(db);
                db.close();
            }
            m_scan.settings().reload();
            m_scan.configurePort();
            // The setting holds the pattern in its key form. KeysToPattern turns it into the form
            // shown, and usePatternText converts it back with PatternToKeys.
            showLoadedPattern(KeysToPattern(s.ActivePattern));
            m_txtAcc->setText(FeatureWindows::currentAccountingSystem());
            m_mnuFMap->setText(s.Accounting + kItemMapSuffix);
            // Scanning starts last, when the port is configured and the pattern is in force.
            if (s.autostart) {
                m_scan.autoStart();
            }
        },
        HandlerGuard{
            .format = [this](const AppError& e) { return m_scan.failureText(e); },
            .reset = [this](const AppError& e) { m_scan.resetAfterLoadFailure(e.number); },
        });
}

void frmMain::showLoadedPattern(const QString& pattern) {
    // Set here because the text change below is made with signals blocked, so txtAppend_Change
    // will not do it.
    m_txtAppend->setToolTip(pattern);
    // An unchanged text means no change to apply, just as textChanged would stay silent.
    if (pattern == m_txtAppend->text()) {
        return;
    }
    // The change handler would report a failure of the list and let the load go on; here
    // it must stop the load like its other failures, so the change is applied in line.
    {
        const QSignalBlocker quiet(m_txtAppend);
        m_txtAppend->setText(pattern);
    }
    // The pick goes straight to pickListedPattern. CmbApStr_Click would catch a failure in a
    // runHandler of its own, and the load would carry on.
    usePatternText(pattern, [this](int) { pickListedPattern(); });
}

// What happens each time the user comes back to this window: the menu caption and the mode label
// follow the settings, and the automatic start gets another chance. In normal running it is
// reached through changeEvent, which queues it.
void frmMain::Form_Activate() {
    runHandler([this] {
        const AppSettingsRecord& s = m_scan.settings().current();
        m_mnuFMap->setText(s.Accounting + kItemMapSuffix);
        // Runs before the icon is chosen, since isScanning() below must reflect how this start
        // went.
        m_scan.autoStart();
        if (s.RetAsScan) {
            m_LbScanMode->setText(kWedgeMode);
            // The wedge icon only while scanning is really on: after a failed automatic
            // start the icon must not claim that scans are being typed.
            // Nor over the disconnected one: the scanner is not there.
            if (s.autostart && m_scan.isScanning() && !m_scan.isPortDisconnected() && m_taskbar) {
                m_taskbar->SetStatus(TrayStatus::Wedge);
            }
        } else {
            m_LbScanMode->setText(kVelmoraMode);
        }
        // The start above may have taken a while, and a window hidden by now must not ask for the
        // focus.
        if (isVisible()) {
            activateWindow();
            setFocus();
        }
    });
}

// Notes that another window of the program had the focus. The note, m_activationArmed, is used up
// by changeEvent when the main window becomes active again.
void frmMain::onFocusWindowChanged() {
    const QWindow* w = QGuiApplication::focusWindow();
    // A null focus window means the focus went to another program, which does not count. Nor does
    // the main window itself.
    if (!w || w == windowHandle()) {
        return;
    }
    // Coming back from another of the program's own windows counts as an activation;
    // coming back from a message box, a menu or another program does not, so a failing
    // automatic start cannot chase its own error box.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The signal deals in QWindow, so the widget is found by comparing handles. When none
        // matches, nothing is armed.
        if (top->windowHandle() != w) {
            continue;
        }
        const Qt::WindowType type = top->windowType();
        if (top->isModal() || type == Qt::Popup || type == Qt::ToolTip) {
            return;
        }
        m_activationArmed = true;
        return;
    }
}

// Handles two separate matters: becoming active, which may queue Form_Activate, and minimising,
// which is turned into hiding where there is a tray.
void frmMain::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) {
        // Armed means there is a return to act on. Queued keeps several activations in quick
        // succession from running Form_Activate more than once.
        if (isActiveWindow() && m_activationArmed && !m_activationQueued) {
            m_activationArmed = false;
            m_activationQueued = true;
            // Not inside the event: the automatic start may show a modal box.
            QTimer::singleShot(0, this, [this] {
                m_activationQueued = false;
                // Hidden again meanwhile (the tray closing one window and opening the
                // next): no automatic start behind the window that took its place.
                if (!m_closing && isVisible()) {
                    Form_Activate();
                }
            });
        }
    } else if (e->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(e);
        const bool nowMinimized = windowState() & Qt::WindowMinimized;
        const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
        // Old and new state are compared because this event also reports other state changes,
        // which must not count as minimising again.
        if (nowMinimized && !wasMinimized) {
            if (m_taskbar) {
                // Records that the user put the window away. featureWindowClosed reads this flag
                // and then leaves the window hidden.
                m_taskbar->setHidMain(true);
            }
            if (!m_taskbar || m_taskbar->trayAvailable()) {
                // Hidden rather than minimised: back to normal first, then out of sight.
                QTimer::singleShot(0, this, [this] {
                    // Clearing the state lets a later show() bring the window back at normal size.
                    // It raises another state change, but with a tray the last branch below does
                    // not apply, so the flag set above survives.
                    setWindowState(windowState() & ~Qt::WindowMinimized);
                    hide();
                });
            } else {
                noteNoTray();
            }
        } else if (!nowMinimized && wasMinimized && m_taskbar && !m_taskbar->trayAvailable()) {
            // Without a tray the user restores the window from the desktop itself, so this is the
            // place to learn that it is no longer put away.
            m_taskbar->setHidMain(false);
        }
    }
}

void frmMain::hideEvent(QHideEvent* e) {
    QMainWindow::hideEvent(e);
    // A spontaneous hide comes from the window system and does not count. After the program's own
    // hide() the next activation is a real return, so it is armed here.
    if (!e->spontaneous()) {
        m_activationArmed = true;
    }
}

// Shuts down once: tray, scanning, closed handler, then the signal. Later close events are simply
// accepted.
void frmMain::closeEvent(QCloseEvent* e) {
    if (m_closing) {
        e->accept();
        return;
    }
    // Set before the cleanup, so a close arriving during it takes the short way out, and a
    // Form_Activate already queued does nothing.
    m_closing = true;
    ignoringFailures([this] {
        if (m_taskbar) {
            m_taskbar->Form_Unload();
        }
    });
    // Guarded separately from the tray part: a failure there must not keep scanning from being
    // shut down.
    ignoringFailures([this] { m_scan.shutdown(); });
    // Feature windows that close from here on must not pop this window up again or restart
    // scanning.
    FeatureWindows::setClosedHandler({});
    e->accept();
    Q_EMIT programEnded();
}

bool frmMain::isMainVisible() const {
    // Qt counts a minimised window as visible, hence the second test.
    return isVisible() && !(windowState() & Qt::WindowMinimized);
}

void frmMain::PopUp() {
    // The minimised flag goes first, otherwise show() would bring the window back minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Leaves the hidMain flag alone, unlike hideToTray, so this does not count as the user putting the
// window away.
void frmMain::hideMain() {
    hide();
}

// Puts the window away for the user and says so in hidMain. Without a notification area a hidden
// window could not be called back from there, so it is minimised instead.
void frmMain::hideToTray() {
    if (m_taskbar && !m_taskbar->trayAvailable()) {
        m_taskbar->setHidMain(true);
        showMinimized();
        noteNoTray();
        return;
    }
    hide();
    if (m_taskbar) {
        m_taskbar->setHidMain(true);
    }
}

void frmMain::noteNoTray() {
    // Shown once at most. Without a taskbar object the flag stays unset, so the notice can still
    // come later.
    if (m_noTrayNoted || !m_taskbar) {
        return;
    }
    m_noTrayNoted = true;
    m_taskbar->showNotice(kNoTrayNotice);
}

void frmMain::focusMain() {
    raise();
    activateWindow();
    setFocus();
}

QString frmMain::currentPatternName() const {
    return m_CmbApStr->currentText();
}

// The text goes first: its change handler puts the new pattern in force and may refill the list,
// so the name is looked up only afterwards. During a pick m_busy prevents the refill. A name that
// is not in the list leaves the selection as it was.
void frmMain::applyStoredPattern(const QString& string, const QString& name) {
    m_txtAppend->setText(string);
    const int index = m_CmbApStr->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        m_CmbApStr->setCurrentIndex(index);
    }
}

void frmMain::showAccountingSystem(const QString& name) {
    m_txtAcc->setText(name);
}

void frmMain::showPatternText(const QString& pattern) {
    m_txtAppend->setText(pattern);
}

void frmMain::exitProgram() {
    // close() sends a close event even to a hidden window, so the cleanup in closeEvent also runs
    // when the program is ended from the tray.
    close();
}

void frmMain::txtAppend_Change() {
    const QString text = m_txtAppend->text();
    m_txtAppend->setToolTip(text);
    // The text is captured by value, so the work goes on with this text even if the box changes
    // meanwhile. Failures are reported here and do not leave the slot.
    runHandler([this, text] { usePatternText(text, {}); });
}

// Shared by the change handler and the load. It catches nothing, so each caller decides what a
// failure means. The active pattern is changed first; if that throws, the list is left untouched.
// `pick` is handed on to UpdateNames and is empty when the change came from the box.
void frmMain::usePatternText(const QString& text, const std::function<void(int)>& pick) {
    m_scan.changeActivePattern(PatternToKeys(text));
    // A pick's own pattern change must not refill the list under it.
    if (!m_busy) {
        UpdateNames(m_CmbApStr, text, pick);
    }
}

void frmMain::CmbApStr_Click() {
    runHandler([this] { pickListedPattern(); });
}

// Applies the entry chosen in the list. The store looks the name up and calls back
// applyStoredPattern, whose setText leads through txtAppend_Change to usePatternText. There m_busy
// is still set, so the list being picked from is not rebuilt. A pick arriving during a pick
// returns at once.
void frmMain::pickListedPattern() {
    if (m_busy) {
        return;
    }
    m_busy = true;
    // Clears the flag on every way out. If an exception left it set, later picks would be ignored
    // and the list would not be refilled again.
    const auto idle = qScopeGuard([this] { m_busy = false; });
    PatternStore(m_scan.databasePath())
        .selectStoredPattern(m_CmbApStr->currentText(),
                             [this](const QString& string, const QString& name) {
                                 applyStoredPattern(string, name);
                             });
}

// Hands FeatureWindows two callbacks: one stops scanning and answers whether that went through,
// the other clears this window out of the way.
void frmMain::openFeatureWindow(FeatureWindow kind) {
    runHandler([this, kind] {
        FeatureWindows::open(
            kind, WindowRequester::MainMenu, *this,
            [this] { return m_scan.StopBeforeDialog(false); },
            [this, kind] {
                // A plain hide(), not hideToTray(): hidMain keeps its value, so
                // featureWindowClosed can tell a window that was in use from one the user had put
                // away.
                hide();
                if (kind == FeatureWindow::SystemSettings) {
                    // Puts the box back to the pattern in the current settings. If the text
                    // differs, this runs the change handler as well.
                    m_txtAppend->setText(KeysToPattern(m_scan.settings().current().ActivePattern));
                }
            });
    });
}

// Decides what follows a feature window. If the user had put the main window away, it stays hidden
// and scanning is switched on directly. Otherwise the window pops up, and since its hide() armed
// the activation, Form_Activate follows and tries the automatic start.
void frmMain::featureWindowClosed() {
    runHandler([this] {
        if (m_closing) {
            return;
        }
        if (m_taskbar && m_taskbar->hidMain()) {
            m_scan.ScanTog(true);
        } else {
            PopUp();
        }
    });
}

// Turns a right press and release on a bare surface into one call to the tray part. An ignored
// press on a label travels on to its frame, but there childAt finds the enabled label and the
// event is dropped, so one click is not counted twice.
bool frmMain::handleRightButton(QWidget* watched, QEvent* e) {
    const auto* me = static_cast<QMouseEvent*>(e);
    // Only the watched widget's own surface counts; a press on an enabled control inside
    // it belongs to that control. Disabled controls pass their clicks to their frame.
    const QWidget* hit = watched->childAt(me->position().toPoint());
    if (hit && hit->isEnabled()) {
        return false;
    }
    if (e->type() == QEvent::MouseButtonPress) {
        // The press only remembers its button; the release acts on it. A release without a right
        // press before it does nothing.
        m_lastButton = me->button();
    } else if (m_lastButton == Qt::RightButton && m_taskbar) {
        m_lastButton = Qt::NoButton;
        // Queued so that the tray part does its work after this event has been dealt with. By then
        // the taskbar may have gone, so it is tested again.
        QTimer::singleShot(0, this, [this] {
            if (m_taskbar) {
                m_taskbar->rightButtonUp();
            }
        });
    }
    // The event is only watched, not consumed: the widget still gets it.
    return false;
}

bool frmMain::eventFilter(QObject* watched, QEvent* e) {
    // The focus moves to the list as soon as the box receives it, by Tab or by click. False lets
    // the box finish its own focus handling.
    if (watched == m_txtAppend && e->type() == QEvent::FocusIn) {
        m_CmbApStr->setFocus();
        return false;
    }
    // isWidgetType() makes the cast below valid, and the pattern box is left out because it is
    // watched only for its focus.
    if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) &&
        watched != m_txtAppend && watched->isWidgetType()) {
        return handleRightButton(static_cast<QWidget*>(watched), e);
    }
    return QMainWindow::eventFilter(watched, e);
}

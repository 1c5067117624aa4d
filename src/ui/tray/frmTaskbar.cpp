// The tray window: icon, tip, mouse buttons and the pop-up menu.
#include "ui/tray/frmTaskbar.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "scan/ScanController.h"
#include "store/PatternStore.h"
#include "store/SettingsStore.h"
#include "ui/common/frmMessage.h"
#include "ui/tray/StatusIcons.h"
#include "ui/tray/TrayHost.h"
#include "ui/tray/TrayIcon.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace {
constexpr int kNoticeMs = 6000;
// The message window counts its time in ticks while the balloon takes milliseconds; both last
// about kNoticeMs.
constexpr int kNoticeTicks = kNoticeMs / frmMessage::kTickMs;
} // namespace

// Prepares pictures, menu and connections but does not show the icon; Form_Load() does that. The
// pictures are filled before the status signal is connected, because applyStatus() reads them.
frmTaskbar::frmTaskbar(TrayHost& host, ScanController& scan, TrayMode mode, QWidget* parent)
    : QWidget(parent), m_host(host), m_scan(scan), m_mode(mode) {
    setObjectName(QStringLiteral("frmTaskbar"));
    setWindowTitle(QStringLiteral("Form1"));
    m_pictures[0] = {drawStatusIcon(0), QStringLiteral("Velmora Mode")};
    m_pictures[1] = {drawStatusIcon(1), QStringLiteral("Velmora Is Off")};
    m_pictures[2] = {drawStatusIcon(2), QStringLiteral("Velmora in Keyboard Wedge Mode")};
    m_pictures[3] = {drawStatusIcon(3), QStringLiteral("Velmora Scanner Disconnected")};
    buildMenu();

    // Status changes reach the icon by this signal alone once the window is loaded; SetStatus()
    // itself paints nothing.
    connect(&m_scan, &ScanController::trayStatusChanged, this, &frmTaskbar::applyStatus);
    connect(&m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    leftButtonUp();
                }
            });
    // The desktop opens the context menu itself on the right button; it is filled just
    // before it shows.
    m_tray.setContextMenu(m_menu);
    // Menu() has already filled the menu when it calls exec(), so the flag spares a second
    // database read. When the desktop opens the menu itself, this is the only place it gets
    // filled.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        if (!m_filledForPopup) {
            runHandler([this] { fillMenu(); });
        }
    });
}

frmTaskbar::~frmTaskbar() {
    // The menu and a notice still up go with this window, as its children.
    m_tray.setContextMenu(nullptr);
    m_tray.hide();
}

// Emits only on a real change, so listeners get no repeated signal for the same value.
void frmTaskbar::setHidMain(bool hidden) {
    if (hidden == m_hidMain) {
        return;
    }
    m_hidMain = hidden;
    Q_EMIT hidMainChanged(hidden);
}

// A caption of "-" makes a separator. The object name is what menuItem() searches for later, so it
// must be set on every item.
QAction* frmTaskbar::addItem(QMenu* menu, const QString& name, const QString& caption) {
    QAction* a = nullptr;
    if (caption == QLatin1String("-")) {
        a = menu->addSeparator();
    } else {
        a = menu->addAction(caption);
    }
    a->setObjectName(name);
    return a;
}

void frmTaskbar::buildMenu() {
    m_menu = new QMenu(QStringLiteral("Menu"), this);
    m_menu->setObjectName(QStringLiteral("muMu"));
    QAction* system =
        addItem(m_menu, QStringLiteral("MuSystem"), QStringLiteral("System Settings"));
    QAction* scanner =
        addItem(m_menu, QStringLiteral("MuScanner"), QStringLiteral("Scanner Settings"));
    addItem(m_menu, QStringLiteral("MuSp1"), QStringLiteral("-"));
    QAction* table =
        addItem(m_menu, QStringLiteral("MuTable"), QStringLiteral("Translation Table"));
    QAction* map = addItem(m_menu, QStringLiteral("MuMap"), QStringLiteral("Map Accounting"));
    QAction* recent =
        addItem(m_menu, QStringLiteral("MuRecentScans"), QStringLiteral("Recent Scans"));
    addItem(m_menu, QStringLiteral("MuSp3"), QStringLiteral("-"));
    m_appendMenu = m_menu->addMenu(QStringLiteral("&Return Pattern"));
    m_appendMenu->setObjectName(QStringLiteral("MuAppendMenu"));
    m_appendMenu->menuAction()->setObjectName(QStringLiteral("MuAppend"));
    // The five slots are made once and reused: fillMenu() gives them their captions and
    // visibility. Slot 0 starts as "AS1" and is named "MuAS(0)". The handler holds the slot
    // number, not a pattern name, since the caption changes with each filling.
    for (int i = 0; i < kMaxRecentPatterns; ++i) {
        QAction* a = m_appendMenu->addAction(QStringLiteral("AS%1").arg(i + 1));
        a->setObjectName(QStringLiteral("MuAS(%1)").arg(i));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, i] { choosePattern(i); });
        m_MuAS[static_cast<std::size_t>(i)] = a;
    }
    addItem(m_menu, QStringLiteral("MuSp2"), QStringLiteral("-"));
    QAction* onOff = addItem(m_menu, QStringLiteral("MuOnOff"), QStringLiteral("Scanner On"));
    addItem(m_menu, QStringLiteral("MuSp"), QStringLiteral("-"));
    QAction* show = addItem(m_menu, QStringLiteral("muShow"), QStringLiteral("&Show"));
    QAction* exitItem = addItem(m_menu, QStringLiteral("muExit"), QStringLiteral("E&xit"));

    connect(system, &QAction::triggered, this,
            [this] { openFromMenu(FeatureWindow::SystemSettings); });
    connect(scanner, &QAction::triggered, this,
            [this] { openFromMenu(FeatureWindow::ScannerSettings); });
    connect(table, &QAction::triggered, this,
            [this] { openFromMenu(FeatureWindow::TranslationTable); });
    connect(map, &QAction::triggered, this, [this] { openFromMenu(FeatureWindow::MapAccounting); });
    connect(recent, &QAction::triggered, this,
            [] { runHandler([] { FeatureWindows::show(SideWindow::RecentScans); }); });
    // Scanning is asked to turn on only from Off; in each other status, wedge mode and
    // disconnected included, it is asked to turn off. fillMenu() uses the same test for the
    // caption, so the two must change together.
    connect(onOff, &QAction::triggered, this,
            [this] { runHandler([this] { m_scan.ScanTog(status() == TrayStatus::Off); }); });
    connect(show, &QAction::triggered, this, [this] {
        runHandler([this] {
            if (m_host.isMainVisible()) {
                m_host.hideToTray();
            } else {
                m_host.PopUp();
                setHidMain(false);
            }
        });
    });
    connect(exitItem, &QAction::triggered, this, [this] { m_host.exitProgram(); });
    // Looks the items up by name, so it has to come after they are all made.
    refreshDialogItems();
}

// The search is recursive and so finds the pattern items inside the submenu as well. An unknown
// name gives null.
QAction* frmTaskbar::menuItem(const QString& name) const {
    return m_menu->findChild<QAction*>(name);
}

// The results of menuItem() are used without a null check, so these names must stay equal to the
// ones given in buildMenu().
void frmTaskbar::refreshDialogItems() {
    // Windows that this build does not have yet stay in the menu, disabled.
    menuItem(QStringLiteral("MuSystem"))
        ->setEnabled(FeatureWindows::has(FeatureWindow::SystemSettings));
    menuItem(QStringLiteral("MuScanner"))
        ->setEnabled(FeatureWindows::has(FeatureWindow::ScannerSettings));
    menuItem(QStringLiteral("MuTable"))
        ->setEnabled(FeatureWindows::has(FeatureWindow::TranslationTable));
    menuItem(QStringLiteral("MuMap"))
        ->setEnabled(FeatureWindows::has(FeatureWindow::MapAccounting));
    menuItem(QStringLiteral("MuRecentScans"))
        ->setEnabled(FeatureWindows::has(SideWindow::RecentScans));
}

// The order matters: the flag is cleared so that IconSwitch(true) does not return early, and
// applyStatus() fills the shared record that IconSwitch() then reads.
void frmTaskbar::Form_Load() {
    setHidMain(false);
    m_iconShown = false;
    applyStatus(TrayStatus::Scanning);
    IconSwitch(true);
}

void frmTaskbar::Form_Unload() {
    IconSwitch(false);
}

TrayStatus frmTaskbar::status() const {
    return m_scan.trayStatus();
}

// Converts the raw number, passes it through the overload below and returns the number of the
// status that overload reports, which callers should use instead of their own.
int frmTaskbar::SetStatus(std::int16_t status) {
    return trayStatusNumber(SetStatus(trayStatusFromNumber(status)));
}

TrayStatus frmTaskbar::SetStatus(TrayStatus status) {
    return m_scan.SetStatus(status);
}

// Writes the shared record first and then copies it to the tray icon, so both show the same
// status. It does not make a hidden icon visible; that is left to IconSwitch().
void frmTaskbar::applyStatus(TrayStatus status) {
    const int index = trayStatusNumber(status);
    TrayIcon& record = trayIconRecord();
    record.status = index;
    record.icon = m_pictures[static_cast<std::size_t>(index)].icon;
    record.tip = m_pictures[static_cast<std::size_t>(index)].tip;
    // The port is added to the record's copy of the tip, not to m_pictures, so it does not pile up
    // on repeated calls. A port "ttyS0" gives "Velmora Scanner Disconnected: ttyS0".
    if (status == TrayStatus::Disconnected) {
        record.tip += QStringLiteral(": ") + m_scan.disconnectedPort();
    }
    m_tray.setIcon(record.icon);
    m_tray.setToolTip(record.tip);
}

// m_iconShown records what was asked for, not what the desktop shows: in the fixed modes the flag
// changes but the icon is never shown. Icon and tip are set before show(), as Qt warns about
// showing a tray icon that has no picture.
void frmTaskbar::IconSwitch(bool on) {
    if (on == m_iconShown) {
        return;
    }
    const TrayIcon& record = trayIconRecord();
    if (on) {
        m_tray.setIcon(record.icon);
        m_tray.setToolTip(record.tip);
        // Shown even when the desktop has no tray yet: a panel that starts later picks
        // the icon up.
        if (m_mode == TrayMode::Detect) {
            m_tray.show();
        }
    } else {
        m_tray.hide();
    }
    m_iconShown = on;
}

bool frmTaskbar::trayAvailable() const {
    switch (m_mode) {
    case TrayMode::Available:
        return true;
    case TrayMode::Missing:
        return false;
    case TrayMode::Detect:
        break;
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void frmTaskbar::fillMenu() {
    refreshDialogItems();
    // The switches first, and no pattern offered until the names are read: the desktop's
    // own tray menu still shows when reading them fails.
    menuItem(QStringLiteral("MuOnOff"))
        ->setText(status() == TrayStatus::Off ? QStringLiteral("Enable")
                                              : QStringLiteral("Disable"));
    menuItem(QStringLiteral("muShow"))
        ->setText(m_host.isMainVisible() ? QStringLiteral("Close") : QStringLiteral("Show"));
    // Stays disabled if the read below throws, so old captions in the slots cannot be chosen.
    m_appendMenu->menuAction()->setEnabled(false);
    const QStringList names = PatternStore(m_scan.databasePath()).recentPatternNames();
    const QString current = m_host.currentPatternName();
    int filled = 0;
    // Fills slots until the names or the slots run out. With three names, slots 0 to 2 are filled
    // and made visible again, and the loop further down hides slots 3 and 4.
    for (; filled < kMaxRecentPatterns && filled < names.size(); ++filled) {
        QAction* a = m_MuAS[static_cast<std::size_t>(filled)];
        a->setVisible(true);
        a->setText(names[filled]);
        a->setChecked(names[filled] == current);
    }
    // With no names the slots are left as they were, which does no harm as the submenu remains
    // disabled.
    if (filled > 0) {
        m_appendMenu->menuAction()->setEnabled(true);
        for (int i = filled; i < kMaxRecentPatterns; ++i) {
            m_MuAS[static_cast<std::size_t>(i)]->setVisible(false);
        }
    }
}

void frmTaskbar::Menu() {
    // A menu that cannot be filled is not shown; the failure has been reported.
    if (!runHandler([this] { fillMenu(); })) {
        return;
    }
    // exec() returns only when the menu has closed, and aboutToShow fires inside it, so the flag
    // has to be set around the whole call. Cleared afterwards, it lets the next opening by the
    // desktop fill the menu anew.
    m_filledForPopup = true;
    m_menu->exec(QCursor::pos());
    m_filledForPopup = false;
}

// A main window hidden by the user is brought back; a visible one only gets the focus. If it is
// invisible without the flag, as when a window opened from the menu took its place, the click does
// nothing.
void frmTaskbar::leftButtonUp() {
    runHandler([this] {
        if (m_hidMain) {
            m_host.PopUp();
            setHidMain(false);
        } else if (m_host.isMainVisible()) {
            m_host.focusMain();
        }
    });
}

void frmTaskbar::rightButtonUp() {
    Menu();
}

void frmTaskbar::choosePattern(int index) {
    runHandler([this, index] {
        // The caption may carry an accelerator added by the desktop's menu; the name is
        // the text as it was set.
        const QString name = m_MuAS[static_cast<std::size_t>(index)]->text();
        // The pattern is looked up again by name, and the host gets the stored text and name
        // through the callback, not the caption.
        PatternStore(m_scan.databasePath())
            .selectStoredPattern(name, [this](const QString& string, const QString& storedName) {
                m_host.applyStoredPattern(string, storedName);
            });
    });
}

// Keeps at most one window opened from this menu: the former one is asked to close before the next
// is opened. m_lastOpened is a guarded pointer and turns null when its window is destroyed.
void frmTaskbar::openFromMenu(FeatureWindow kind) {
    runHandler([this, kind] {
        if (m_lastOpened && m_lastOpened->isVisible()) {
            m_lastOpened->close();
        }
        m_lastOpened = FeatureWindows::open(
            kind, WindowRequester::Tray, *this, [this] { return m_scan.StopBeforeDialog(true); },
            [this] {
                // hideMain() is skipped when the user has already hidden the main window. The flag
                // is not set here, since it stands for the user's own choice.
                if (!m_hidMain) {
                    m_host.hideMain();
                }
            });
    });
}

// Uses a balloon only if the desktop has a tray, our icon is in it and messages are supported. The
// fixed modes always take the message window, so tests do not depend on the desktop.
void frmTaskbar::showNotice(const QString& message, QSystemTrayIcon::MessageIcon icon) {
    if (trayAvailable() && m_mode == TrayMode::Detect && m_iconShown &&
        QSystemTrayIcon::supportsMessages()) {
        m_tray.showMessage(m_scan.settings().current().AppTitle, message, icon, kNoticeMs);
        return;
    }
    // Closing deletes a notice (later, once its events are done), and the tray window
    // deletes one still up when the program ends: nothing else deletes it.
    if (m_notice) {
        m_notice->close();
    }
    auto* notice = new frmMessage(this);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    // Scans are typed into the focused window: a notice must never take the focus.
    notice->setAttribute(Qt::WA_ShowWithoutActivating);
    notice->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    // One more than the number of text lines: "a\nb" holds one line break and gives 3.
    const auto lines = static_cast<std::int16_t>(message.count(QLatin1Char('\n')) + 2);
    notice->SetMessageText(message, lines);
    notice->SetTimeOut(kNoticeTicks);
    notice->show();
    m_notice = notice;
}

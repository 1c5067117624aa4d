// The tray window: status icons and tips, the pop-up menu's contents, and opening feature
// windows from it and from the main window's menus.
#include "EventWait.h"
#include "MainWindowFixture.h"

#include "core/AppSettings.h"
#include "ui/tray/TrayIcon.h"
#include "ui/common/frmMessage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>

namespace {

class TrayTest : public MainWindowFixture {};

// A feature window as the settings dialogs and the table window behave: shown not modal,
// and on closing hands back to the main window.
class FakeFeatureWindow : public QWidget {
public:
    static inline int alive = 0;

    explicit FakeFeatureWindow(int* closes) : m_closes(closes) { ++alive; }
    ~FakeFeatureWindow() override { --alive; }

protected:
    void closeEvent(QCloseEvent* e) override {
        ++*m_closes;
        e->accept();
        FeatureWindows::featureWindowClosed();
    }

private:
    int* m_closes;
};

TEST_F(TrayTest, StatusShowsItsIconAndTip) {
    EXPECT_EQ(tray->windowTitle(), "Form1");
    EXPECT_TRUE(tray->iconShown());
    const std::vector<std::pair<int, const char*>> cases = {
        {1, "Velmora Is Off"}, {2, "Velmora in Keyboard Wedge Mode"}, {0, "Velmora Mode"},
        {-5, "Velmora Mode"},  {9, "Velmora in Keyboard Wedge Mode"},
    };
    for (const auto& [status, tip] : cases) {
        SCOPED_TRACE(status);
        const int shown = tray->SetStatus(static_cast<std::int16_t>(status));
        EXPECT_EQ(shown, std::clamp(status, 0, 2));
        EXPECT_EQ(trayIconRecord().status, shown);
        EXPECT_EQ(trayIconRecord().tip, QString::fromUtf8(tip));
        EXPECT_EQ(tray->platformIcon().toolTip(), QString::fromUtf8(tip));
        EXPECT_EQ(trayIconRecord().icon.cacheKey(), tray->TaskBarIcon(shown).icon.cacheKey());
    }
    // The three pictures differ.
    const QImage off = tray->TaskBarIcon(1).icon.pixmap(16).toImage();
    EXPECT_NE(tray->TaskBarIcon(0).icon.pixmap(16).toImage(), off);
    EXPECT_NE(tray->TaskBarIcon(2).icon.pixmap(16).toImage(), off);
    tray->Form_Unload();
    EXPECT_FALSE(tray->iconShown());
}

// The text of the notice window up, if any.
QString noticeShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<frmMessage*>(w); m && m->isVisible()) {
            return m->findChild<QLabel*>("lbMessage")->text();
        }
    }
    return {};
}

TEST_F(TrayTest, ADisconnectedScannerHasAnIconAndTipOfItsOwnAndScanningStaysOn) {
    useScannerPort();
    main->Form_Load();
    find<QPushButton>("cmdScan")->click();
    ASSERT_TRUE(scan->isScanning());
    const QString device = pty->slavePath();
    pty->closeMaster();
    ASSERT_TRUE(waitFor([&] { return scan->isPortDisconnected(); }));

    const QString tip = QStringLiteral("Velmora Scanner Disconnected: Com Port#7 (%1)").arg(device);
    EXPECT_EQ(trayIconRecord().status, 3);
    EXPECT_EQ(trayIconRecord().tip, tip);
    EXPECT_EQ(tray->platformIcon().toolTip(), tip);
    EXPECT_EQ(trayIconRecord().icon.cacheKey(), tray->TaskBarIcon(3).icon.cacheKey());
    const QImage disconnected = tray->TaskBarIcon(3).icon.pixmap(16).toImage();
    for (int other = 0; other < 3; ++other) {
        EXPECT_NE(tray->TaskBarIcon(other).icon.pixmap(16).toImage(), disconnected) << other;
    }
    EXPECT_TRUE(
        noticeShown().contains(QStringLiteral("Com Port#7 (%1) was disconnected").arg(device)))
        << noticeShown().toStdString();
    EXPECT_EQ(caption(), "&Stop");
    tray->fillMenu();
    EXPECT_EQ(trayItem("MuOnOff")->text(), "Disable");

    // Activating the main window in wedge mode does not claim the scanner is there.
    appSettings().RetAsScan = true;
    appSettings().autostart = true;
    main->Form_Activate();
    EXPECT_EQ(trayIconRecord().status, 3);

    // The good news has a notice too.
    Q_EMIT scan->portReconnected(QStringLiteral("Com Port#7 is connected again"));
    EXPECT_EQ(noticeShown(), QStringLiteral("Com Port#7 is connected again"));

    // Disable ends the wait.
    trayItem("MuOnOff")->trigger();
    EXPECT_FALSE(scan->isScanning());
    EXPECT_FALSE(scan->isPortDisconnected());
    EXPECT_EQ(caption(), "&Start");
    EXPECT_EQ(trayIconRecord().status, 1);
    EXPECT_EQ(trayIconRecord().tip, "Velmora Is Off");
}

TEST_F(TrayTest, MenuListsTheFiveMostRecentPatternsAndTicksTheCurrentOne) {
    sql("DELETE FROM tblAppendStr");
    // No recently used pattern: the sub-menu is disabled.
    tray->fillMenu();
    EXPECT_FALSE(trayItem("MuAppend")->isEnabled());

    sql("INSERT INTO tblAppendStr (Name, String, Use) VALUES ('P1', '<RetVal>1', 1), "
        "('P2', '<RetVal>2', 2), ('P3', '<RetVal>3', 3), ('P4', '<RetVal>4', 4), "
        "('P5', '<RetVal>5', 5), ('P6', '<RetVal><RET>', 6), ('P7', '<RetVal>7', 7), "
        "('P0', '<RetVal>0', 0)");
    main->Form_Load(); // the stored pattern <RetVal><RET> is P6: it becomes current
    ASSERT_EQ(main->currentPatternName(), "P6");
    tray->fillMenu();
    EXPECT_TRUE(trayItem("MuAppend")->isEnabled());
    // P6 was already at 6, so nothing moved: 7, 6, 5, 4, 3 from the top.
    const QStringList byRank = {"P7", "P6", "P5", "P4", "P3"};
    for (int i = 0; i < 5; ++i) {
        QAction* a = trayItem(QStringLiteral("MuAS(%1)").arg(i));
        EXPECT_TRUE(a->isVisible());
        EXPECT_EQ(a->text(), byRank[i]);
        EXPECT_EQ(a->isChecked(), byRank[i] == "P6") << i;
    }

    // Fewer patterns: the items after the last filled one are hidden.
    sql("UPDATE tblAppendStr SET Use = 0 WHERE Name IN ('P1', 'P2', 'P3', 'P4', 'P5')");
    tray->fillMenu();
    EXPECT_TRUE(trayItem("MuAS(1)")->isVisible());
    EXPECT_FALSE(trayItem("MuAS(2)")->isVisible());
    EXPECT_FALSE(trayItem("MuAS(4)")->isVisible());
}

TEST_F(TrayTest, ScannerItemFollowsTheStatus) {
    useScannerPort();
    main->Form_Load();
    // Right after start-up the status is still 0 although scanning is off.
    tray->fillMenu();
    EXPECT_EQ(trayItem("MuOnOff")->text(), "Disable");
    trayItem("MuOnOff")->trigger();
    EXPECT_FALSE(scan->isScanning());

    find<QPushButton>("cmdScan")->click();
    find<QPushButton>("cmdScan")->click();
    tray->fillMenu();
    EXPECT_EQ(trayItem("MuOnOff")->text(), "Enable");
    trayItem("MuOnOff")->trigger();
    EXPECT_TRUE(scan->isScanning());
    EXPECT_EQ(caption(), "&Stop");
    tray->fillMenu();
    EXPECT_EQ(trayItem("MuOnOff")->text(), "Disable");
    trayItem("MuOnOff")->trigger();
    EXPECT_FALSE(scan->isScanning());
}

// The desktop's own tray menu shows even when filling it failed (the failure has been
// reported): its switches must still tell the truth, and no stale pattern is offered.
TEST_F(TrayTest, AMenuWhosePatternsCannotBeReadStillShowsTheState) {
    useScannerPort();
    main->Form_Load();
    find<QPushButton>("cmdScan")->click();
    find<QPushButton>("cmdScan")->click();
    main->PopUp();
    tray->fillMenu();
    ASSERT_EQ(trayItem("MuOnOff")->text(), "Enable");
    ASSERT_EQ(trayItem("muShow")->text(), "Close");
    ASSERT_TRUE(trayItem("MuAppend")->isEnabled());

    find<QPushButton>("cmdScan")->click();
    ASSERT_TRUE(scan->isScanning());
    main->hideToTray();
    sql("DROP TABLE tblAppendStr");
    EXPECT_ANY_THROW(tray->fillMenu());
    EXPECT_EQ(trayItem("MuOnOff")->text(), "Disable");
    EXPECT_EQ(trayItem("muShow")->text(), "Show");
    EXPECT_FALSE(trayItem("MuAppend")->isEnabled());
    scan->ScanTog(false);
}

TEST_F(TrayTest, DialogItemsAreDisabledUntilTheirWindowExists) {
    const std::vector<std::pair<const char*, FeatureWindow>> items = {
        {"MuSystem", FeatureWindow::SystemSettings},
        {"MuScanner", FeatureWindow::ScannerSettings},
        {"MuTable", FeatureWindow::TranslationTable},
        {"MuMap", FeatureWindow::MapAccounting},
    };
    tray->fillMenu();
    for (const auto& [name, kind] : items) {
        EXPECT_FALSE(trayItem(name)->isEnabled()) << name;
        FeatureWindows::registerWindow(kind, [](WindowRequester) { return nullptr; });
    }
    tray->fillMenu();
    for (const auto& [name, kind] : items) {
        EXPECT_TRUE(trayItem(name)->isEnabled()) << name;
    }
}

TEST_F(TrayTest, OpeningWindowsAsksToStopScanningAndHandsBackOnClose) {
    useScannerPort();
    main->Form_Load();
    int closes = 0;
    std::vector<QPointer<FakeFeatureWindow>> made;
    std::vector<WindowRequester> requesters;
    auto maker = [&](WindowRequester r) -> std::unique_ptr<QWidget> {
        requesters.push_back(r);
        auto window = std::make_unique<FakeFeatureWindow>(&closes);
        made.emplace_back(window.get());
        return window;
    };
    FeatureWindows::registerWindow(FeatureWindow::TranslationTable, maker);
    FeatureWindows::registerWindow(FeatureWindow::SystemSettings, maker);
    main->refreshFeatureItems();
    tray->fillMenu();
    main->PopUp();

    // Scanning on, answer No: nothing opens, scanning stays on.
    find<QPushButton>("cmdScan")->click();
    ASSERT_TRUE(scan->isScanning());
    prompts.expectMessage("Scanning must be stopped to continue.  Turn off scanning and continue?",
                          PromptAnswer::No);
    find<QAction>("mnuFDatEnter")->trigger();
    EXPECT_TRUE(scan->isScanning());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(made.empty());

    // Yes: scanning off, the main window gives way to the window.
    prompts.expectMessage("Scanning must be stopped", PromptAnswer::Yes);
    find<QAction>("mnuFDatEnter")->trigger();
    EXPECT_FALSE(scan->isScanning());
    EXPECT_FALSE(main->isVisible());
    ASSERT_EQ(made.size(), 1u);
    ASSERT_FALSE(made[0].isNull());
    EXPECT_TRUE(made[0]->isVisible());
    EXPECT_EQ(requesters.back(), WindowRequester::MainMenu);
    // Closing it brings the main window back (not hidden to the tray by the user).
    made[0]->close();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(scan->isScanning());

    // From the tray with the main window hidden to the tray: the window opens, the main
    // window stays hidden, and closing the window switches scanning on.
    main->hideToTray();
    trayItem("MuTable")->trigger();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(requesters.back(), WindowRequester::Tray);
    ASSERT_FALSE(made[1].isNull());
    EXPECT_TRUE(made[1]->isVisible());
    // Opened a second time, the first is closed before the next is shown (and closing it
    // switched scanning on, so the question comes).
    prompts.expectMessage("Scanning must be stopped", PromptAnswer::Yes);
    trayItem("MuTable")->trigger();
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(made[1].isNull() || !made[1]->isVisible());
    ASSERT_EQ(made.size(), 3u);
    ASSERT_FALSE(made[2].isNull());
    EXPECT_TRUE(made[2]->isVisible());
    EXPECT_FALSE(scan->isScanning());
    made[2]->close();
    EXPECT_TRUE(scan->isScanning());
    EXPECT_FALSE(main->isVisible());
    scan->ScanTog(false);

    // System settings from the main menu puts the active pattern back into the pattern box.
    main->PopUp();
    appSettings().ActivePattern = QStringLiteral("{RetVal}{Tab}");
    find<QAction>("mnuFSettings")->trigger();
    EXPECT_EQ(find<QLineEdit>("txtAppend")->text(), "<RetVal><Tab>");
    EXPECT_EQ(prompts.pending(), 0u);
}

// The question comes before the window is made: answered No, nothing is left behind,
// whichever menu asked.
TEST_F(TrayTest, EveryMenuAsksBeforeItMakesTheWindow) {
    useScannerPort();
    main->Form_Load();
    int makes = 0;
    int closes = 0;
    QPointer<FakeFeatureWindow> last;
    FeatureWindows::registerWindow(FeatureWindow::TranslationTable,
                                   [&](WindowRequester) -> std::unique_ptr<QWidget> {
                                       ++makes;
                                       auto window = std::make_unique<FakeFeatureWindow>(&closes);
                                       last = window.get();
                                       return window;
                                   });
    main->refreshFeatureItems();
    tray->fillMenu();
    const std::vector<std::pair<const char*, std::function<void()>>> menus = {
        {"main menu", [&] { find<QAction>("mnuFDatEnter")->trigger(); }},
        {"tray menu", [&] { trayItem("MuTable")->trigger(); }},
    };
    for (const auto& [menu, openTable] : menus) {
        SCOPED_TRACE(menu);
        makes = 0;
        main->PopUp();
        scan->ScanTog(true);
        ASSERT_TRUE(scan->isScanning());

        prompts.expectMessage("Scanning must be stopped", PromptAnswer::No);
        openTable();
        EXPECT_EQ(makes, 0);
        EXPECT_EQ(FakeFeatureWindow::alive, 0);
        EXPECT_EQ(tray->lastOpenedWindow(), nullptr);
        EXPECT_TRUE(scan->isScanning());
        EXPECT_TRUE(main->isVisible());

        prompts.expectMessage("Scanning must be stopped", PromptAnswer::Yes);
        openTable();
        EXPECT_EQ(makes, 1);
        EXPECT_EQ(FakeFeatureWindow::alive, 1);
        EXPECT_FALSE(scan->isScanning());
        ASSERT_FALSE(last.isNull());
        EXPECT_TRUE(last->isVisible());
        EXPECT_FALSE(main->isVisible());

        // Closed, it is gone: the next opening makes a new one.
        last->close();
        EXPECT_TRUE(waitUntil([&] { return last.isNull(); }));
        EXPECT_EQ(FakeFeatureWindow::alive, 0);
        EXPECT_EQ(prompts.pending(), 0u);
    }
}

// Reopening from the tray closes the first window, which brings the main window back
// for a moment before it gives way again: its activation must not start scanning behind
// the new window.
TEST_F(TrayTest, TheAutomaticStartDoesNotRunBehindAWindowReopenedFromTheTray) {
    useScannerPort();
    sql("UPDATE tblSettings SET autostart = -1");
    int closes = 0;
    std::vector<QPointer<FakeFeatureWindow>> made;
    FeatureWindows::registerWindow(FeatureWindow::TranslationTable,
                                   [&](WindowRequester) -> std::unique_ptr<QWidget> {
                                       auto window = std::make_unique<FakeFeatureWindow>(&closes);
                                       made.emplace_back(window.get());
                                       return window;
                                   });
    main->Form_Load();
    tray->fillMenu();
    main->PopUp();
    ASSERT_TRUE(waitFor([&] { return scan->isScanning(); }));

    prompts.expectMessage("Scanning must be stopped", PromptAnswer::Yes);
    trayItem("MuTable")->trigger();
    trayItem("MuTable")->trigger();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_FALSE(waitFor([&] { return scan->isScanning(); }, 300));
    EXPECT_FALSE(main->isVisible());
    ASSERT_FALSE(made[1].isNull());
    EXPECT_TRUE(made[1]->isVisible());
    // Closing it brings the main window back, whose activation starts scanning.
    made[1]->close();
    EXPECT_TRUE(waitFor([&] { return scan->isScanning(); }));
    scan->ScanTog(false);
}

TEST_F(TrayTest, HidingTheMainWindowIsAnnouncedOncePerChange) {
    QSignalSpy changes(tray.get(), &frmTaskbar::hidMainChanged);
    main->PopUp();
    main->hideToTray();
    tray->setHidMain(true);
    tray->leftButtonUp(); // brings the main window back
    tray->setHidMain(false);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].at(0).toBool(), true);
    EXPECT_EQ(changes[1].at(0).toBool(), false);
    EXPECT_FALSE(tray->hidMain());
}

// Without a tray balloon, notices are message windows: a new one takes the place of the one
// up, and none outlives the tray window.
TEST_F(TrayTest, ANoticeIsDeletedOnceWhenReplacedOrWhenTheProgramEnds) {
    const auto noticesUp = [] {
        QList<frmMessage*> up;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<frmMessage*>(w); m && m->isVisible()) {
                up.append(m);
            }
        }
        return up;
    };
    tray->showNotice(QStringLiteral("first"));
    ASSERT_EQ(noticesUp().size(), 1);
    QPointer<frmMessage> first = noticesUp().front();

    tray->showNotice(QStringLiteral("second"));
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    ASSERT_EQ(noticesUp().size(), 1);
    QPointer<frmMessage> second = noticesUp().front();
    EXPECT_EQ(second->findChild<QLabel*>("lbMessage")->text(), "second");

    // A third notice right after, before the second's deletion has run.
    tray->showNotice(QStringLiteral("third"));
    QPointer<QMenu> menu = tray->muMu();
    tray.reset();
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(menu.isNull());
    EXPECT_TRUE(noticesUp().isEmpty());
    runEvents(50);
    EXPECT_TRUE(noticesUp().isEmpty());
}

TEST_F(TrayTest, ExitClosesTheProgram) {
    useScannerPort();
    main->Form_Load();
    find<QPushButton>("cmdScan")->click();
    ASSERT_TRUE(scan->MSComm1().PortOpen());
    bool ended = false;
    QObject::connect(main.get(), &frmMain::programEnded, [&] { ended = true; });
    trayItem("muExit")->trigger();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(scan->MSComm1().PortOpen());
    EXPECT_FALSE(tray->iconShown());
    // The caption is left as it was.
    EXPECT_EQ(caption(), "&Stop");
}

} // namespace

// The main window: controls and captions, the load sequence and its failures, activation,
// hiding, the return pattern list with its recency ranks, and opening feature windows.
#include "DiskFaults.h"
#include "MainWindowFixture.h"

#include "core/AppSettings.h"
#include "scan/SerialPort.h"
#include "ui/common/frmMessage.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

namespace {

class MainWindowTest : public MainWindowFixture {};

TEST_F(MainWindowTest, ControlsAndMenusCarryTheirNamesAndCaptions) {
    const std::vector<std::pair<const char*, const char*>> buttons = {
        {"cmdScan", "&Start"}, {"cmdExit", "H&ide"}, {"CmdQuit", "E&xit"}};
    for (const auto& [name, text] : buttons) {
        EXPECT_EQ(find<QPushButton>(name)->text(), QString::fromUtf8(text)) << name;
    }
    EXPECT_EQ(find<QGroupBox>("fraMain")->title(), "Current Settings");
    EXPECT_EQ(find<QLabel>("lblAccSys")->text(), "Accounting System:");
    EXPECT_EQ(find<QLabel>("lblAppend")->text(), "Scanner Return Pattern: ");
    EXPECT_EQ(find<QLabel>("Label1")->text(), "Scanner Return Pattern Mode:");
    // Shown to be read: read-only, not greyed out.
    EXPECT_TRUE(find<QLineEdit>("txtAcc")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>("txtAcc")->isReadOnly());
    EXPECT_EQ(find<QLineEdit>("txtAppend")->text(), "##StartUp##");
    EXPECT_EQ(main->windowTitle(), "Velmora Translator");

    struct Item {
        const char* name;
        const char* caption;
        bool visible;
        bool enabled; // with no feature windows registered
    };
    const std::vector<Item> items = {
        {"mnuFileBackup", "&Backup Data", true, false},
        {"mnuFileCompact", "&Compact Data", true, false},
        {"mnuFileRepair", "&Repair Data", true, false},
        {"mnuFilePrinterSetup", "&Printer Setup", false, false},
        {"MnuFClose", "C&lose", true, true},
        {"mnuFExit", "E&xit", true, true},
        {"mnuFSettings", "S&ystem", true, false},
        {"mnuSettingsScanner", "S&canner", true, false},
        {"mnuFMap", "&Map  Accounting", true, false},
        {"mnuFDatEnter", "&Translation Table", true, false},
        {"mnuAbContact", "&Contact Info", true, true},
        {"mnuAHelp", "Contents and Index", false, false},
    };
    for (const Item& item : items) {
        auto* a = find<QAction>(item.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(item.caption)) << item.name;
        EXPECT_EQ(a->isVisible(), item.visible) << item.name;
        EXPECT_EQ(a->isEnabled(), item.enabled) << item.name;
    }
}

TEST_F(MainWindowTest, LoadShowsSettingsPatternAndAccountingSystem) {
    QDir(folder.path()).rmdir(QStringLiteral("Exports"));
    main->Form_Load();
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("Exports"))).exists());
    EXPECT_EQ(appSettings().AppTitle, "Velmora Translator");
    EXPECT_EQ(appSettings().LocalDatabasePath, dbPath());
    auto* pattern = find<QLineEdit>("txtAppend");
    EXPECT_EQ(pattern->text(), "<RetVal><RET>");
    EXPECT_EQ(pattern->toolTip(), "<RetVal><RET>");
    EXPECT_EQ(appSettings().ActivePattern, "{RetVal}~");
    EXPECT_EQ(find<QLineEdit>("txtAcc")->text(), "QuickBooks");
    EXPECT_EQ(find<QAction>("mnuFMap")->text(), "QuickBooks Item Map");
    // The list holds every stored pattern; the one matching the pattern is selected and
    // ranked as the current one.
    auto* list = find<QComboBox>("CmbApStr");
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(list->currentText(), "Value + Enter");
    EXPECT_EQ(uses().value("Value + Enter"), 6);
    EXPECT_EQ(caption(), "&Start");
    EXPECT_EQ(scan->MSComm1().CommPort(), 1);
    // A second load finds the folder there and changes nothing.
    main->Form_Load();
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(MainWindowTest, AReadOnlyDataFolderAtStartUpIsReportedAndLosesNothing) {
    const auto before = uses();
    {
        ReadOnlyFolder readOnly(folder.path());
        ASSERT_TRUE(readOnly.active());
        // Ranking the current pattern cannot be written: said once, the rest of the load
        // is left out, scanning stays off.
        prompts.expectMessage(QStringLiteral("Error # "), PromptAnswer::Ok);
        main->Form_Load();
    }
    EXPECT_EQ(uses(), before);
    EXPECT_EQ(caption(), "&Start");
    // Writable again: the next load goes through without a message (a surprise prompt
    // fails the test) and loses nothing either.
    main->Form_Load();
    EXPECT_EQ(find<QLineEdit>("txtAcc")->text(), "QuickBooks");
    EXPECT_EQ(uses().keys(), before.keys());
}

TEST_F(MainWindowTest, ActivationAppliesAutomaticStartAndScanMode) {
    struct Case {
        bool retAsScan;
        bool autostart;
        bool portWorks;
        const char* mode;
        bool scanning;
        TrayStatus trayStatus;
        const char* message; // expected failure message, if any
    };
    const std::vector<Case> cases = {
        {false, false, true, "Scanner In Velmora Mode", false, TrayStatus::Scanning, nullptr},
        {true, false, true, "Scanner In Keyboard Wedge Mode", false, TrayStatus::Scanning, nullptr},
        {false, true, true, "Scanner In Velmora Mode", true, TrayStatus::Scanning, nullptr},
        {true, true, true, "Scanner In Keyboard Wedge Mode", true, TrayStatus::Wedge, nullptr},
        // A failed automatic start leaves the icon at "off", not at wedge mode.
        {true, true, false, "Scanner In Keyboard Wedge Mode", false, TrayStatus::Off,
         "Com Port#8 is not a valid port number"},
    };
    useScannerPort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + std::string(c.autostart ? " autostart" : "") +
                     (c.portWorks ? "" : " no port"));
        scan->ScanTog(false);
        scan->SetStatus(TrayStatus::Scanning);
        AppSettingsRecord& s = appSettings();
        s.Accounting = QStringLiteral("Peachtree");
        s.ComPort = c.portWorks ? QStringLiteral("7") : QStringLiteral("8");
        s.PortSetting = QStringLiteral("9600,N,8,1");
        s.RetAsScan = c.retAsScan;
        s.autostart = c.autostart;
        if (!c.portWorks) {
            QFile ini(folder.filePath(QStringLiteral("transltr.ini")));
            ASSERT_TRUE(ini.open(QIODevice::Append));
            ini.write("COM8=/nonexistent/ttyX\n");
        }
        if (c.message) {
            prompts.expectMessage(QString::fromUtf8(c.message), PromptAnswer::Ok);
        }
        main->Form_Activate();
        EXPECT_EQ(find<QAction>("mnuFMap")->text(), "Peachtree Item Map");
        EXPECT_EQ(find<QLabel>("LbScanMode")->text(), QString::fromUtf8(c.mode));
        EXPECT_EQ(scan->isScanning(), c.scanning);
        EXPECT_EQ(caption(), c.scanning ? "&Stop" : "&Start");
        EXPECT_EQ(tray->status(), c.trayStatus);
        EXPECT_EQ(prompts.pending(), 0u);
    }
    scan->ScanTog(false);
}

TEST_F(MainWindowTest, ShowingTheWindowRunsTheActivationOnce) {
    useScannerPort();
    main->Form_Load();
    appSettings().autostart = true;
    main->show();
    ASSERT_TRUE(waitFor([&] { return scan->isScanning(); }));
    // Stopped by the user, the window stays active: no second automatic start until the
    // window comes back from elsewhere in the program.
    find<QPushButton>("cmdScan")->click();
    EXPECT_EQ(caption(), "&Start");
    QTest::qWait(100);
    EXPECT_FALSE(scan->isScanning());
    main->hide();
    main->PopUp();
    // The offscreen platform does not activate a window shown again; a desktop does.
    QApplication::setActiveWindow(main.get());
    EXPECT_TRUE(waitFor([&] { return scan->isScanning(); }));
    scan->ScanTog(false);
}

TEST_F(MainWindowTest, HidingToTheTrayAndBack) {
    struct Case {
        const char* how;
        std::function<void(MainWindowFixture&)> hide;
    };
    const std::vector<Case> cases = {
        {"H&ide", [](MainWindowFixture& f) { f.find<QPushButton>("cmdExit")->click(); }},
        {"File Close", [](MainWindowFixture& f) { f.find<QAction>("MnuFClose")->trigger(); }},
        {"minimise", [](MainWindowFixture& f) { f.main->showMinimized(); }},
        {"tray Close", [](MainWindowFixture& f) { f.trayItem("muShow")->trigger(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        main->PopUp();
        ASSERT_TRUE(waitFor([&] { return main->isVisible(); }));
        tray->fillMenu();
        EXPECT_EQ(trayItem("muShow")->text(), "Close");
        c.hide(*this);
        ASSERT_TRUE(waitFor([&] { return !main->isVisible(); }));
        EXPECT_FALSE(main->windowState() & Qt::WindowMinimized);
        EXPECT_TRUE(tray->hidMain());
        tray->fillMenu();
        EXPECT_EQ(trayItem("muShow")->text(), "Show");
        // A left click on the icon brings it back; a second one only focuses it.
        tray->leftButtonUp();
        EXPECT_TRUE(main->isVisible());
        EXPECT_FALSE(tray->hidMain());
        tray->leftButtonUp();
        EXPECT_TRUE(main->isVisible());
    }
    // The tray's Show brings it back too.
    main->hideToTray();
    trayItem("muShow")->trigger();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(tray->hidMain());
}

TEST_F(MainWindowTest, WithoutATrayHidingMinimisesAndSaysSo) {
    tray.reset();
    tray = std::make_unique<frmTaskbar>(*main, *scan, frmTaskbar::TrayMode::Missing);
    main->setTaskbar(tray.get());
    tray->Form_Load();
    main->PopUp();
    find<QPushButton>("cmdExit")->click();
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(tray->hidMain());
    const auto notices = QApplication::topLevelWidgets();
    const bool noticeShown = std::any_of(notices.begin(), notices.end(), [](QWidget* w) {
        return qobject_cast<frmMessage*>(w) && w->isVisible() &&
               w->findChild<QLabel*>("lbMessage")->text().contains("no notification area");
    });
    EXPECT_TRUE(noticeShown);
    main->PopUp();
    EXPECT_FALSE(main->windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(tray->hidMain());
}

TEST_F(MainWindowTest, RightButtonOnTheWindowSurfaceOpensTheTrayMenu) {
    main->Form_Load();
    main->PopUp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    int opened = 0;
    QObject::connect(tray->muMu(), &QMenu::aboutToShow, [&] {
        ++opened;
        QTimer::singleShot(0, [] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            }
        });
    });
    struct Case {
        const char* control;
        Qt::MouseButton button;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"fraMain", Qt::RightButton, true},    {"Label1", Qt::RightButton, true},
        {"lblAccSys", Qt::RightButton, true},  {"lblAppend", Qt::RightButton, true},
        {"LbScanMode", Qt::RightButton, true}, {"frmMainSurface", Qt::RightButton, true},
        {"fraMain", Qt::LeftButton, false},    {"cmdScan", Qt::RightButton, false},
        {"CmdQuit", Qt::RightButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + (c.button == Qt::RightButton ? " right" : " left"));
        opened = 0;
        auto* w = find<QWidget>(c.control);
        // A point of the control's own surface, clear of its children.
        QPoint at(2, 2);
        if (qobject_cast<QGroupBox*>(w)) {
            at = QPoint(w->width() - 3, w->height() - 3);
        }
        QTest::mouseClick(w, c.button, Qt::NoModifier, at);
        QTest::qWait(50);
        EXPECT_EQ(opened, c.opens ? 1 : 0);
    }
}

TEST_F(MainWindowTest, ContactInfoShowsTheAboutBox) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "frmAbout" && w->isVisible()) {
                seen = w->findChild<QLabel*>("lblVersion")->text().startsWith("Version 0.");
                w->close();
            }
        }
    });
    find<QAction>("mnuAbContact")->trigger();
    EXPECT_TRUE(seen);
}

struct LoadFailureCase {
    const char* what;
    std::function<void(MainWindowFixture&)> prepare;
    const char* message; // start of the message shown
    bool settingsLoaded; // autostart was read, so the first activation tries again
};

const std::vector<LoadFailureCase>& loadFailureCases() {
    static const std::vector<LoadFailureCase> cases = {
        {"MissingDatabase", [](MainWindowFixture& f) { QFile::remove(f.dbPath()); }, "Error # ",
         false},
        {"DamagedDatabase",
         [](MainWindowFixture& f) {
             QFile file(f.dbPath());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(QByteArray(4096, 'x'));
         },
         "Error # ", false},
        {"PortNumberZero",
         [](MainWindowFixture& f) { f.sql("UPDATE tblSettings SET ComPort = '0'"); },
         "Com Port#0 is not a valid port number", true},
        {"PortNumberNotANumber",
         [](MainWindowFixture& f) { f.sql("UPDATE tblSettings SET ComPort = 'x'"); },
         "Error # 13\r\n", true},
        {"NoAccountingSystem",
         [](MainWindowFixture& f) { f.sql("UPDATE tblSettings SET Accounting = NULL"); },
         "Error # ", false},
    };
    return cases;
}

class LoadFailureTest : public MainWindowFixture, public ::testing::WithParamInterface<int> {};

TEST_P(LoadFailureTest, IsReportedAndLeavesScanningOff) {
    const LoadFailureCase& c = loadFailureCases()[static_cast<std::size_t>(GetParam())];
    sql("UPDATE tblSettings SET autostart = -1");
    c.prepare(*this);
    prompts.expectMessage(QString::fromUtf8(c.message), PromptAnswer::Ok);
    main->Form_Load();
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_TRUE(prompts.shown()[0].text.startsWith(QString::fromUtf8(c.message)))
        << prompts.shown()[0].text.toStdString();
    EXPECT_EQ(prompts.shown()[0].icon, PromptIcon::Critical);
    EXPECT_EQ(prompts.shown()[0].title, "Velmora Translator");
    EXPECT_EQ(caption(), "&Start");
    EXPECT_FALSE(scan->MSComm1().PortOpen());
    EXPECT_EQ(scan->Timer1().interval(), 0);
    // The program runs on. Settings that were read before the failure count: with the
    // automatic start read, the first activation tries again and reports the same failure.
    if (c.settingsLoaded) {
        prompts.expectMessage(QString::fromUtf8(c.message), PromptAnswer::Ok);
    }
    main->Form_Activate();
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(caption(), "&Start");
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFailureTest,
                         ::testing::Range(0, static_cast<int>(loadFailureCases().size())),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(
                                 loadFailureCases()[static_cast<std::size_t>(param.param)].what);
                         });

struct PatternListFailureCase {
    const char* what;
    QStringList damage; // run on the shared copy
};

const std::vector<PatternListFailureCase>& patternListFailureCases() {
    static const std::vector<PatternListFailureCase> cases = {
        {"PatternsUnreadable", {"DROP TABLE tblAppendStr"}},
        // A rank other than 0 breaks the table's own rule (a trigger would make the whole
        // file refused as a shared database).
        {"RankNotWritable",
         {"CREATE TABLE keep AS SELECT Name, String FROM tblAppendStr", "DROP TABLE tblAppendStr",
          "CREATE TABLE tblAppendStr (Name TEXT(255) COLLATE NOCASE, String TEXT(255) COLLATE "
          "NOCASE, Use INTEGER DEFAULT 0 CHECK (Use = 0))",
          "CREATE UNIQUE INDEX tblAppendStr_PrimaryKey ON tblAppendStr (Name)",
          "INSERT INTO tblAppendStr (Name, String) SELECT Name, String FROM keep",
          "DROP TABLE keep"}},
    };
    return cases;
}

class PatternListFailureTest : public MainWindowFixture,
                               public ::testing::WithParamInterface<int> {};

// The pattern list is filled from the shared database: a failure there (its patterns
// unreadable, or the loaded pattern's rank not writable) is the load's failure too,
// reported once, and the rest of the load does not run: no accounting system shown, no
// automatic start although the scanner's port works.
TEST_P(PatternListFailureTest, StopsTheLoad) {
    const PatternListFailureCase& c =
        patternListFailureCases()[static_cast<std::size_t>(GetParam())];
    useScannerPort();
    const QString shared = folder.filePath(QStringLiteral("shared.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), shared));
    {
        Database db = Database::open(shared);
        for (const QString& statement : c.damage) {
            db.prepareNative(statement).step();
        }
        db.close();
    }
    sql(QStringLiteral("UPDATE tblSettings SET autostart = -1, IsDBShared = -1, "
                       "SharedDataBase = '%1'")
            .arg(shared));
    prompts.expectMessage(QStringLiteral("Error # "), PromptAnswer::Ok);
    main->Form_Load();
    EXPECT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_FALSE(scan->isScanning());
    EXPECT_EQ(caption(), "&Start");
    EXPECT_FALSE(scan->MSComm1().PortOpen());
    EXPECT_EQ(find<QLineEdit>("txtAcc")->text(), "");
    EXPECT_EQ(find<QAction>("mnuFMap")->text(), "&Map  Accounting");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternListFailureTest,
    ::testing::Range(0, static_cast<int>(patternListFailureCases().size())),
    [](const ::testing::TestParamInfo<int>& param) {
        return std::string(patternListFailureCases()[static_cast<std::size_t>(param.param)].what);
    });

} // namespace

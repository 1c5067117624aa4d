// The scanner settings dialog beside a real main window: opening from the menus, change
// tracking, Save, Cancel and Close; and its test area on a real pseudo-terminal (port 7):
// both framings, the acknowledgement following the box, the rules that stop a test, the
// port errors, and that nothing is ever typed.
#include "MainWindowFixture.h"

#include "core/AppSettings.h"
#include "scan/SerialPort.h"
#include "ui/settings/PortList.h"
#include "ui/settings/frmSetupScanner.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

const QByteArray kAck("\x06", 1);

// Adds the scanner dialog to the main window fixture. The helpers work on controls by object name,
// as a user would with mouse and keyboard. They are public and static where possible because the
// case tables further down call them from lambdas outside the class.
class ScannerSetupTest : public MainWindowFixture {
public:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // Built after the base has set up, since it takes the context, and before the two menu
        // calls, so that both menus are refreshed with the dialog's opener in place.
        windows = std::make_unique<ScannerSetupWindows>(context);
        main->refreshFeatureItems();
        tray->fillMenu();
        sql(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) "
                           "VALUES ('123', 'WIDGET-123', 12)"));
    }
    void TearDown() override {
        // Released before the base tears down, because it was built on the base's context.
        windows.reset();
        MainWindowFixture::TearDown();
    }

    // Opens the dialog through the menu action and looks it up as a child of the main window.
    // Form_Activate is called by hand so the result does not hang on when the window system
    // activates the dialog. A dialog that was not found is recorded as a failure and returned as
    // null.
    frmSetupScanner* openFromMenu() {
        main->findChild<QAction*>(QStringLiteral("mnuSettingsScanner"))->trigger();
        auto* dialog = main->findChild<frmSetupScanner*>();
        EXPECT_NE(dialog, nullptr);
        if (dialog != nullptr) {
            EXPECT_TRUE(dialog->isVisible());
            dialog->Form_Activate();
        }
        return dialog;
    }
    template <typename T>
    static T* control(QWidget* dialog, const char* name) {
        T* w = dialog->findChild<T*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT, because googletest's fatal assertions need a function that
        // returns void. A wrong name or type is therefore reported with the name, and the caller
        // gets null.
        EXPECT_NE(w, nullptr) << "no control " << name;
        return w;
    }
    static void click(QWidget* dialog, const char* name) {
        auto* button = control<QAbstractButton>(dialog, name);
        // A check box reacts on its box and caption only, not on the rest of its row.
        const QPoint at = qobject_cast<QCheckBox*>(button) != nullptr
                              ? QPoint(6, button->height() / 2)
                              : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
    }
    static QString text(QWidget* dialog, const char* name) {
        return control<QLineEdit>(dialog, name)->text();
    }
    // A user's pick from a list.
    static void pick(QWidget* dialog, const char* box, const QString& item) {
        auto* list = control<QComboBox>(dialog, box);
        const int index = list->findText(item);
        // A missing item ends this helper only; the test that called it runs on with the failure
        // recorded.
        ASSERT_GE(index, 0) << "no item " << item.toStdString();
        list->setCurrentIndex(index);
        // Qt emits activated only when the user chooses an item, not when code sets the index, so
        // the signal is sent by hand to make this count as a pick.
        Q_EMIT list->activated(index);
    }
    static void type(QWidget* dialog, const char* box, const QString& value) {
        QLineEdit* edit = control<QComboBox>(dialog, box)->lineEdit();
        // With the old text selected, the first key replaces it. An empty value would send no key
        // and so leave the old text standing.
        edit->selectAll();
        QTest::keyClicks(edit, value);
    }
    // A question that closing will raise must be queued in prompts beforehand. Deletion through
    // deleteLater normally waits for the event loop, so the pending deletions are carried out here
    // by hand, and the guarded pointer turns null once the dialog is really gone.
    void closeDialog(QWidget* dialog) {
        QPointer<QWidget> watch(dialog);
        click(dialog, "cmdExit");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull()) << "the dialog is still open";
    }
    // Reads the first settings row through a connection of its own, so a test sees what is in the
    // database and not what the program holds in memory. Without a row the result is an invalid
    // QVariant.
    QVariant stored(const QString& field) {
        Database db = Database::open(dbPath());
        Recordset rs = db.openRecordset(QStringLiteral("SELECT * FROM tblSettings"));
        return rs.atEOF() ? QVariant() : rs.value(field);
    }
    // The dialog on the scanner's pty, its test running with the boxes as given.
    frmSetupScanner* startTest(bool crlf, bool ack) {
        useScannerPort();
        main->Form_Load();
        frmSetupScanner* dialog = openFromMenu();
        control<QCheckBox>(dialog, "chkCRLF")->setChecked(crlf);
        control<QCheckBox>(dialog, "ChAck")->setChecked(ack);
        click(dialog, "cmdTest");
        EXPECT_TRUE(dialog->isTesting());
        EXPECT_EQ(control<QPushButton>(dialog, "cmdTest")->text(), QStringLiteral("S&top"));
        return dialog;
    }

    std::unique_ptr<ScannerSetupWindows> windows;
};

TEST_F(ScannerSetupTest, OpensFromTheMenusWithTheStoredSettingsAndEveryFieldNamed) {
    sql(QStringLiteral("UPDATE tblSettings SET ComPort = '3', PortSetting = '4800,N,8,2', "
                       "CRLF = 0, ACK = -1, RetAsScan = -1"));
    main->Form_Load();
    main->show();
    frmSetupScanner* dialog = openFromMenu();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Velmora Scanner Setup"));
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(control<QComboBox>(dialog, "cmbComPort")->currentText(), QStringLiteral("3"));
    auto* lines = control<QComboBox>(dialog, "cmbPortSettings");
    EXPECT_EQ(lines->currentText(), QStringLiteral("4800,N,8,2"));
    QStringList items;
    for (int i = 0; i < lines->count(); ++i) {
        items << lines->itemText(i);
    }
    // Compares the order of the entries as well as their texts.
    EXPECT_EQ(items, (QStringList{"9600,E,7,1", "9600,N,7,2", "9600,N,8,1", "4800,N,8,2"}));
    EXPECT_FALSE(control<QCheckBox>(dialog, "chkCRLF")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(dialog, "ChAck")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(dialog, "ChRetAsScan")->isChecked());
    EXPECT_EQ(control<QCheckBox>(dialog, "chkCRLF")->text(), QStringLiteral("Break On  CR/LF"));
    const std::pair<const char*, const char*> buddies[] = {
        {"Label3", "cmbComPort"}, {"Label4", "cmbPortSettings"}, {"Label1", "txtScan"},
        {"Label2", "txtReturn"},  {"Label5", "txtAppend"},       {"Label6", "TxtUnit"}};
    for (const auto& [label, field] : buddies) {
        auto* l = control<QLabel>(dialog, label);
        EXPECT_EQ(l->buddy(), control<QWidget>(dialog, field)) << label;
        // Each label must lead to its field, and the field must carry the label's text as its
        // accessible name, so a screen reader announces the field by the caption seen beside it.
        EXPECT_EQ(l->buddy()->accessibleName(), l->text()) << field;
    }
    // The test's results are there to be read: read-only, not greyed out.
    for (const char* result : {"txtScan", "txtReturn", "txtAppend", "TxtUnit"}) {
        EXPECT_TRUE(control<QLineEdit>(dialog, result)->isEnabled()) << result;
        EXPECT_TRUE(control<QLineEdit>(dialog, result)->isReadOnly()) << result;
    }
    // The result fields stay hidden until a test runs.
    EXPECT_FALSE(control<QLineEdit>(dialog, "txtScan")->isVisible());
    // The main menu has one dialog: asking again brings the same one forward.
    main->findChild<QAction*>(QStringLiteral("mnuSettingsScanner"))->trigger();
    EXPECT_EQ(main->findChildren<frmSetupScanner*>().size(), 1);
    closeDialog(dialog);
    EXPECT_TRUE(prompts.shown().empty());
    // The main window was hidden while the dialog was open, and closing the dialog brings it back.
    EXPECT_TRUE(main->isVisible());
}

TEST_F(ScannerSetupTest, TheTrayOpensADialogOfItsOwn) {
    main->Form_Load();
    trayItem(QStringLiteral("MuScanner"))->trigger();
    // Searched for below the tray, not below the main window, which is what makes it the tray's
    // own dialog.
    auto* dialog = tray->findChild<frmSetupScanner*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Velmora Scanner Setup"));
    closeDialog(dialog);
}

// The text in what also becomes the test's name, so it must be unique in its table and made of
// letters and digits, without spaces.
struct ChangeCase {
    const char* what;
    std::function<void(QWidget*)> act;
    bool unsaved;
};

class ScannerChangeTest : public ScannerSetupTest,
                          public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ScannerChangeTest, WhatDiffersFromTheStoredSettingsIsAnUnsavedChange) {
    main->Form_Load();
    frmSetupScanner* dialog = openFromMenu();
    GetParam().act(dialog);
    EXPECT_EQ(dialog->IsSaved(), !GetParam().unsaved);
    // The answer No lets the dialog close without saving. For a case with nothing unsaved no
    // question is queued, and the check on pending afterwards proves that an expected question was
    // really asked.
    if (GetParam().unsaved) {
        prompts.expectMessage(QStringLiteral("Would you like to save your changes?"),
                              PromptAnswer::No);
    }
    closeDialog(dialog);
    EXPECT_EQ(prompts.pending(), 0U);
}

// The last two cases end where they began: the port is picked away and typed back, and a box is
// clicked twice. They show that the choices are compared with the stored values, and that having
// been touched is not enough to count as a change.
INSTANTIATE_TEST_SUITE_P(
    Changes, ScannerChangeTest,
    ::testing::Values(
        ChangeCase{"PickPort", [](QWidget* d) { ScannerSetupTest::pick(d, "cmbComPort", "2"); },
                   true},
        ChangeCase{"PickLine",
                   [](QWidget* d) { ScannerSetupTest::pick(d, "cmbPortSettings", "9600,E,7,1"); },
                   true},
        ChangeCase{"ClickCrLf", [](QWidget* d) { ScannerSetupTest::click(d, "chkCRLF"); }, true},
        ChangeCase{"ClickAck", [](QWidget* d) { ScannerSetupTest::click(d, "ChAck"); }, true},
        ChangeCase{"ClickWedge", [](QWidget* d) { ScannerSetupTest::click(d, "ChRetAsScan"); },
                   true},
        ChangeCase{"TypePort", [](QWidget* d) { ScannerSetupTest::type(d, "cmbComPort", "3"); },
                   true},
        ChangeCase{"TypeLine",
                   [](QWidget* d) { ScannerSetupTest::type(d, "cmbPortSettings", "19200,N,8,1"); },
                   true},
        ChangeCase{"PickAndTypeBackTheStoredPort",
                   [](QWidget* d) {
                       const QString stored =
                           ScannerSetupTest::control<QComboBox>(d, "cmbComPort")->currentText();
                       ScannerSetupTest::pick(d, "cmbComPort", "2");
                       ScannerSetupTest::type(d, "cmbComPort", stored);
                   },
                   false},
        ChangeCase{"ClickTwice",
                   [](QWidget* d) {
                       ScannerSetupTest::click(d, "ChAck");
                       ScannerSetupTest::click(d, "ChAck");
                   },
                   false}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(ScannerSetupTest, SaveStoresWhatTheScreenShowsAndSetsTheSettings) {
    main->Form_Load();
    frmSetupScanner* dialog = openFromMenu();
    // The three clicks flip the stored values: CRLF goes from on to off, ACK and RetAsScan from
    // off to on. In the database that reads 0, -1 and -1, as a true value is stored as -1.
    click(dialog, "chkCRLF");
    click(dialog, "ChAck");
    click(dialog, "ChRetAsScan");
    pick(dialog, "cmbPortSettings", QStringLiteral("9600,E,7,1"));
    type(dialog, "cmbComPort", QStringLiteral("3")); // typed, not picked
    prompts.expectMessage(QStringLiteral("Would you like to save your changes?"),
                          PromptAnswer::Yes);
    closeDialog(dialog);
    EXPECT_EQ(stored(QStringLiteral("ComPort")).toString(), QStringLiteral("3"));
    EXPECT_EQ(stored(QStringLiteral("PortSetting")).toString(), QStringLiteral("9600,E,7,1"));
    EXPECT_EQ(stored(QStringLiteral("CRLF")).toInt(), 0);
    EXPECT_EQ(stored(QStringLiteral("ACK")).toInt(), -1);
    EXPECT_EQ(stored(QStringLiteral("RetAsScan")).toInt(), -1);
    // The settings in memory have to follow the row, so that the rest of the program uses the
    // saved values without loading them again.
    const AppSettingsRecord& s = appSettings();
    EXPECT_EQ(s.ComPort, QStringLiteral("3"));
    EXPECT_EQ(s.PortSetting, QStringLiteral("9600,E,7,1"));
    EXPECT_FALSE(s.CRLF);
    EXPECT_TRUE(s.ACK);
    EXPECT_TRUE(s.RetAsScan);
}

TEST_F(ScannerSetupTest, CancelThenCloseLeavesTheStoredSettingsAlone) {
    main->Form_Load();
    frmSetupScanner* dialog = openFromMenu();
    pick(dialog, "cmbComPort", QStringLiteral("4"));
    click(dialog, "cmdCancel");
    // Cancel puts the stored choices back on the screen and leaves the dialog open, which is why
    // closing it next asks nothing.
    EXPECT_TRUE(dialog->IsSaved());
    closeDialog(dialog);
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(stored(QStringLiteral("ComPort")).toString(), QStringLiteral("1"));
    EXPECT_EQ(appSettings().ComPort, QStringLiteral("1"));
}

TEST_F(ScannerSetupTest, AFailedSaveSaysWhyKeepsTheChangesAndWritesNothing) {
    main->Form_Load();
    frmSetupScanner* dialog = openFromMenu();
    pick(dialog, "cmbComPort", QStringLiteral("2"));
    click(dialog, "ChAck");
    Database other = Database::open(dbPath());
    other.beginTransaction(); // another program holds the write lock
    // Two prompts in this order: the question is answered with Yes, and the save that follows
    // fails on the lock and reports its error.
    prompts.expectMessage(QStringLiteral("Would you like to save your changes?"),
                          PromptAnswer::Yes);
    prompts.expectMessage(QStringLiteral("Error # "), PromptAnswer::Ok);
    // A plain click instead of closeDialog, which would fail here because the dialog is meant to
    // stay open.
    click(dialog, "cmdExit");
    // The lock is released before the row is read back. The other connection changed nothing, so
    // whatever the row holds now is the dialog's doing.
    other.rollbackTransaction();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->IsSaved());
    EXPECT_EQ(stored(QStringLiteral("ComPort")).toString(), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("ACK")).toInt(), 0);
    EXPECT_EQ(appSettings().ComPort, QStringLiteral("1"));
    EXPECT_FALSE(appSettings().ACK);
}

TEST_F(ScannerSetupTest, CrLfScanIsShownTranslatedAcknowledgedAndNeverTyped) {
    frmSetupScanner* dialog = startTest(true, true);
    ASSERT_TRUE(pty->write("123\r\n"));
    // The acknowledgement also tells the test that the scan has been handled, so the fields can be
    // read at once. Where no acknowledgement is expected, the tests wait for a field to change
    // instead.
    EXPECT_EQ(pty->read(1), kAck);
    EXPECT_EQ(text(dialog, "txtScan"), QStringLiteral("123"));
    EXPECT_EQ(text(dialog, "txtReturn"), QStringLiteral("WIDGET-123"));
    EXPECT_EQ(text(dialog, "txtAppend"), QStringLiteral("<Ret>"));
    EXPECT_EQ(text(dialog, "TxtUnit"), QStringLiteral("12"));
    EXPECT_FALSE(control<QLineEdit>(dialog, "TxtUnit")->isVisible());
    // Unknown: the scan itself. The box is read at each scan: Ack off now, no 06.
    click(dialog, "ChAck");
    EXPECT_TRUE(dialog->isTesting());
    ASSERT_TRUE(pty->write("999\r\n"));
    ASSERT_TRUE(waitFor([&] { return text(dialog, "txtScan") == QStringLiteral("999"); }));
    EXPECT_EQ(text(dialog, "txtReturn"), QStringLiteral("999"));
    EXPECT_TRUE(pty->readFor(200).isEmpty());
    EXPECT_TRUE(keys.sent().isEmpty());
    // The caption turns to Stop once the main window scans, so Start shows that the dialog's test
    // did not set the real scanning going.
    EXPECT_EQ(caption(), QStringLiteral("&Start"));
}

TEST_F(ScannerSetupTest, WithoutCrLfEachBatchIsAScanAndALoneTabKeepsThePreviousOne) {
    frmSetupScanner* dialog = startTest(false, true);
    ASSERT_TRUE(pty->write("123"));
    EXPECT_EQ(pty->read(1), kAck);
    EXPECT_EQ(text(dialog, "txtScan"), QStringLiteral("123"));
    EXPECT_EQ(text(dialog, "txtReturn"), QStringLiteral("WIDGET-123"));
    // Without CR/LF framing the batch itself ends the scan, so there is no end character to show.
    EXPECT_EQ(text(dialog, "txtAppend"), QStringLiteral("Nothing"));
    // The tab holds no scan of its own. Only the appended field changes; the scan and its
    // translation stay, and no acknowledgement is sent.
    ASSERT_TRUE(pty->write("\t"));
    ASSERT_TRUE(waitFor([&] { return text(dialog, "txtAppend") == QStringLiteral("<Tab>"); }));
    EXPECT_EQ(text(dialog, "txtScan"), QStringLiteral("123"));
    EXPECT_EQ(text(dialog, "txtReturn"), QStringLiteral("WIDGET-123"));
    EXPECT_TRUE(pty->readFor(200).isEmpty());
    EXPECT_TRUE(keys.sent().isEmpty());
}

TEST_F(ScannerSetupTest, TheWedgeBoxOnTheScreenDecidesTheTranslation) {
    useScannerPort();
    main->Form_Load();
    frmSetupScanner* dialog = openFromMenu();
    click(dialog, "ChRetAsScan");
    control<QCheckBox>(dialog, "chkCRLF")->setChecked(true);
    click(dialog, "cmdTest");
    ASSERT_TRUE(dialog->isTesting());
    ASSERT_TRUE(pty->write("123\r\n"));
    ASSERT_TRUE(waitFor([&] { return text(dialog, "txtScan") == QStringLiteral("123"); }));
    // With the box ticked the scan comes back as it is, although the table has WIDGET-123 for it.
    // The setting in memory is still off, so the answer can only have come from the screen.
    EXPECT_EQ(text(dialog, "txtReturn"), QStringLiteral("123"));
    EXPECT_FALSE(appSettings().RetAsScan);
}

struct StopCase {
    const char* what;
    std::function<void(QWidget*)> act;
    bool stops;
};

class ScannerTestStopTest : public ScannerSetupTest,
                            public ::testing::WithParamInterface<StopCase> {};

// The dialog shows a running test in several ways: its state, the button's caption, the visible
// result fields and the open port. All of them must change together or not at all. The choices end
// up unsaved in each case, so being unsaved does not stop a test by itself.
TEST_P(ScannerTestStopTest, ChangesOfHowThePortIsUsedStopTheTest) {
    frmSetupScanner* dialog = startTest(true, false);
    GetParam().act(dialog);
    EXPECT_EQ(dialog->isTesting(), !GetParam().stops);
    EXPECT_FALSE(dialog->IsSaved());
    EXPECT_EQ(control<QPushButton>(dialog, "cmdTest")->text(),
              GetParam().stops ? QStringLiteral("&Test") : QStringLiteral("S&top"));
    EXPECT_EQ(control<QLineEdit>(dialog, "txtScan")->isVisible(), !GetParam().stops);
    EXPECT_EQ(dialog->MSComm1().PortOpen(), !GetParam().stops);
}

// Port, line, framing and wedge mode stop the test when they are changed. The acknowledgement box
// does not, as it is simply read again at the next scan.
INSTANTIATE_TEST_SUITE_P(
    Changes, ScannerTestStopTest,
    ::testing::Values(
        StopCase{"PickPort", [](QWidget* d) { ScannerSetupTest::pick(d, "cmbComPort", "2"); },
                 true},
        StopCase{"PickLine",
                 [](QWidget* d) { ScannerSetupTest::pick(d, "cmbPortSettings", "9600,N,7,2"); },
                 true},
        StopCase{"ClickCrLf", [](QWidget* d) { ScannerSetupTest::click(d, "chkCRLF"); }, true},
        StopCase{"ClickWedge", [](QWidget* d) { ScannerSetupTest::click(d, "ChRetAsScan"); }, true},
        StopCase{"ClickAck", [](QWidget* d) { ScannerSetupTest::click(d, "ChAck"); }, false}),
    [](const auto& p) { return std::string(p.param.what); });

// The user starts the test from the keyboard, the focus still in the port box, and
// clicks into the program to be scanned into: the box losing the focus is no pick.
TEST_F(ScannerSetupTest, TheTestRunsOnWhenTheFocusMovesToAnotherWindow) {
    // This test makes its own pseudo-terminal and ties it to port 3, which is also the stored
    // port, so the dialog opens with nothing unsaved.
    pty.emplace();
    ASSERT_TRUE(pty->isOpen()) << pty->errorText().toStdString();
    QFile ini(folder.filePath(QStringLiteral("transltr.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("COM3=%1\n").arg(pty->slavePath()).toUtf8());
    ini.close();
    sql(QStringLiteral("UPDATE tblSettings SET ComPort = '3', CRLF = -1"));
    main->Form_Load();
    frmSetupScanner* dialog = openFromMenu();
    dialog->activateWindow();
    // A field can hold the keyboard focus only in the active window, so the focus checks below
    // would fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QLineEdit* port = control<QComboBox>(dialog, "cmbComPort")->lineEdit();
    QTest::mouseClick(port, Qt::LeftButton);
    ASSERT_TRUE(port->hasFocus());
    control<QPushButton>(dialog, "cmdTest")->click(); // Alt+T: the focus stays in the box
    ASSERT_TRUE(port->hasFocus());
    ASSERT_TRUE(dialog->isTesting());

    // Activating this window takes the focus from the port box. If that were treated as a pick,
    // the test would stop and the port would close.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(dialog->isTesting());
    EXPECT_TRUE(dialog->MSComm1().PortOpen());
    EXPECT_TRUE(dialog->IsSaved());
    ASSERT_TRUE(pty->write("123\r\n"));
    EXPECT_TRUE(waitFor([&] { return text(dialog, "txtScan") == QStringLiteral("123"); }));
}

TEST_F(ScannerSetupTest, APortHeldElsewhereGives8005AndTheTestStaysOff) {
    useScannerPort();
    main->Form_Load();
    // Holds port 7 until the end of the test. It must be open before the click, so that the
    // dialog's own start finds the port taken.
    SerialPort holder;
    holder.setCommPort(7);
    holder.setPortOpen(true);
    frmSetupScanner* dialog = openFromMenu();
    prompts.expectMessage(QStringLiteral("Com Port#7 is already open"), PromptAnswer::Ok);
    click(dialog, "cmdTest");
    EXPECT_FALSE(dialog->isTesting());
    EXPECT_EQ(prompts.shown().back().icon, PromptIcon::Critical);
    EXPECT_EQ(control<QPushButton>(dialog, "cmdTest")->text(), QStringLiteral("&Test"));
    EXPECT_FALSE(control<QLineEdit>(dialog, "txtScan")->isVisible());
    EXPECT_FALSE(dialog->MSComm1().PortOpen());
}

// The two texts are typed into the dialog, and message is the expected text of the prompt that
// follows.
struct BadInputCase {
    const char* what;
    QString port;
    QString line;
    QString message;
};

class ScannerBadInputTest : public ScannerSetupTest,
                            public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(ScannerBadInputTest, ABadPortOrLineTextIsReportedAndTheDialogStaysUsable) {
    const BadInputCase& c = GetParam();
    useScannerPort();
    main->Form_Load();
    frmSetupScanner* dialog = openFromMenu();
    type(dialog, "cmbComPort", c.port);
    type(dialog, "cmbPortSettings", c.line);
    prompts.expectMessage(c.message, PromptAnswer::Ok);
    click(dialog, "cmdTest");
    EXPECT_FALSE(dialog->isTesting());
    EXPECT_FALSE(dialog->MSComm1().PortOpen());
    EXPECT_FALSE(control<QLineEdit>(dialog, "txtScan")->isVisible());
    // Mended, the same dialog tests.
    type(dialog, "cmbComPort", QStringLiteral("7"));
    type(dialog, "cmbPortSettings", QStringLiteral("9600,N,8,1"));
    click(dialog, "cmdTest");
    EXPECT_TRUE(dialog->isTesting());
}

// The port is first read as a number: letters give error 13, while 70000 and three hundred nines
// are too large and give error 6. Numbers that fit but name no port, such as 0, -2 and 200, get
// the port message. An unknown parity, missing fields and a fifth field all give error 380.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScannerBadInputTest,
    ::testing::Values(
        BadInputCase{"Letters", "abc", "9600,N,8,1", "Error # 13"},
        BadInputCase{"Zero", "0", "9600,N,8,1", "Com Port#0 is not a valid port number"},
        BadInputCase{"Negative", "-2", "9600,N,8,1", "Com Port#-2 is not a valid port number"},
        BadInputCase{"TooLarge", "70000", "9600,N,8,1", "Error # 6"},
        BadInputCase{"NoDevice", "200", "9600,N,8,1", "Com Port#200 is not a valid port number"},
        BadInputCase{"Long", QString(300, u'9'), "9600,N,8,1", "Error # 6"},
        BadInputCase{"BadParity", "7", "9600,X,8,1", "Error # 380"},
        BadInputCase{"NoFields", "7", "abc", "Error # 380"},
        BadInputCase{"ExtraField", "7", "115200,N,8,1,extra", "Error # 380"}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(ScannerSetupTest, TheTestTranslatesFromTheLocalTableWhileASharedOneIsInForce) {
    const QString shared = folder.filePath(QStringLiteral("shared.mdb"));
    // The copy is taken while both databases hold the same row; only the copy is then changed to
    // SHARED. The text shown later therefore tells which of the two tables was used.
    ASSERT_TRUE(QFile::copy(dbPath(), shared));
    {
        Database db = Database::open(shared);
        db.execute(QStringLiteral("UPDATE tblScanReturn SET ReturnValue = 'SHARED' "
                                  "WHERE ScanValue = '123'"));
        db.close();
    }
    frmSetupScanner* dialog = startTest(true, false);
    appSettings().IsDBShared = true;
    appSettings().SharedDataBase = shared;
    // The first click stops the running test and the second starts a new one, so the start itself
    // happens with the shared database set.
    click(dialog, "cmdTest"); // again, now with the shared database in force
    click(dialog, "cmdTest");
    ASSERT_TRUE(dialog->isTesting());
    ASSERT_TRUE(pty->write("123\r\n"));
    ASSERT_TRUE(waitFor([&] { return text(dialog, "txtScan") == QStringLiteral("123"); }));
    EXPECT_EQ(text(dialog, "txtReturn"), QStringLiteral("WIDGET-123"));
}

TEST_F(ScannerSetupTest, AScanThatCannotBeTranslatedIsShownUnacknowledgedAndTheTestGoesOn) {
    // The unit is expected to be a number, so this word makes the translation of 123 fail although
    // its row is found.
    sql(QStringLiteral("UPDATE tblScanReturn SET Unit = 'dozen' WHERE ScanValue = '123'"));
    frmSetupScanner* dialog = startTest(true, true);
    ASSERT_TRUE(pty->write("123\r\n"));
    ASSERT_TRUE(waitFor([&] { return text(dialog, "txtScan") == QStringLiteral("123"); }));
    EXPECT_TRUE(text(dialog, "txtReturn").startsWith(QStringLiteral("Error # 13")));
    EXPECT_TRUE(pty->readFor(200).isEmpty());
    // The next scan has no row and thus no bad unit. It is translated to itself and acknowledged,
    // which shows that the error was confined to the one scan.
    ASSERT_TRUE(pty->write("999\r\n"));
    EXPECT_EQ(pty->read(1), kAck);
    EXPECT_EQ(text(dialog, "txtReturn"), QStringLiteral("999"));
    // Translation errors go into the result field. A message box here would hold up the scans that
    // follow.
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(ScannerSetupTest, AMegabyteWithoutEndOfScanIsReportedInTheResultsAndDropped) {
    frmSetupScanner* dialog = startTest(true, false);
    // This is 1,048,576 bytes with no CR or LF among them, so with CR/LF framing no scan ever
    // completes and the input can only pile up.
    ASSERT_TRUE(pty->write(QByteArray(1 << 20, 'x')));
    ASSERT_TRUE(waitFor(
        [&] { return text(dialog, "txtReturn").contains(QStringLiteral("dropped")); }, 10000));
    EXPECT_TRUE(dialog->isTesting());
    // What was dropped must not appear as if it were a scan.
    EXPECT_TRUE(text(dialog, "txtScan").isEmpty());
}

TEST_F(ScannerSetupTest, ADeviceThatVanishesStopsTheTestWithAMessage) {
    frmSetupScanner* dialog = startTest(true, false);
    // Queued before the master side is closed, since the message comes up while waitFor is
    // handling events.
    prompts.expectMessage(QStringLiteral("The test has stopped."), PromptAnswer::Ok);
    // Closing the master side hangs up the slave that the dialog has open, much as if the
    // scanner's cable had been pulled.
    pty->closeMaster();
    ASSERT_TRUE(waitFor([&] { return !dialog->isTesting(); }));
    EXPECT_FALSE(dialog->MSComm1().PortOpen());
    EXPECT_EQ(control<QPushButton>(dialog, "cmdTest")->text(), QStringLiteral("&Test"));
}

TEST_F(ScannerSetupTest, ClosingWhileTestingFreesThePortBeforeScanningStartsAgain) {
    frmSetupScanner* dialog = startTest(true, false);
    appSettings().autostart = true;
    closeDialog(dialog);
    // The boxes were set to their stored values, so closing asks nothing; a running test alone is
    // no unsaved change.
    EXPECT_TRUE(prompts.shown().empty());
    // The main window is back; its activation starts scanning on the freed port.
    main->activateWindow();
    scan->autoStart();
    EXPECT_EQ(caption(), QStringLiteral("&Stop"));
    // Scanning opens the same port the dialog was testing. This would fail if closing the dialog
    // had left the port open.
    EXPECT_TRUE(scan->MSComm1().PortOpen());
}

// A device plugged in now (here a pty, as the list offers /dev/serial/by-id/... and ttyUSB
// devices) gets the lowest free number through a COM<n>= line of transltr.ini; every
// line already there stays as it was, byte for byte.
TEST_F(ScannerSetupTest, PickingAPluggedInDeviceGivesItAFreeNumberInTransltrIni) {
    PtyPair device;
    ASSERT_TRUE(device.isOpen()) << device.errorText().toStdString();
    const QString iniPath = folder.filePath(QStringLiteral("transltr.ini"));
    // The lines try the parser: a comment, another setting, a taken number 2, a key in lower case,
    // an empty line and a key with spaces around the equals sign. Only COM2 counts as taken when
    // the free number is worked out below.
    const QByteArray before = "; scanner ports\r\nTimeout=20\r\nCOM2=/dev/elsewhere\r\n"
                              "com3=lower case is another key\r\n\r\nCOM5 = spaced\r\n";
    {
        QFile ini(iniPath);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(before);
    }
    // The rule for a free number: no COM<n>= line, and no /dev/ttyS<n-1> of its own.
    int expected = 1;
    // With no /dev/ttyS0 the answer is 1. With ttyS0 to ttyS3 present and no ttyS4, 1 is skipped,
    // 2 is taken by its line, 3 and 4 are skipped, and the answer is 5.
    while (expected == 2 || QFileInfo::exists(QStringLiteral("/dev/ttyS%1").arg(expected - 1))) {
        ++expected;
    }

    main->Form_Load();
    frmSetupScanner* dialog = openFromMenu();
    auto* ports = control<QComboBox>(dialog, "cmbComPort");
    // The entry the list makes for a plugged-in device.
    ports->addItem(device.slavePath());
    // The role data marks the entry as a device and carries its path; the visible text alone would
    // be just another port text.
    ports->setItemData(ports->count() - 1, device.slavePath(), PortList::kDeviceRole);
    // Adding an entry to the list must not count as a change, or the unsaved state checked after
    // the pick would prove nothing.
    ASSERT_TRUE(dialog->IsSaved());
    const QStringList filesBefore = QDir(folder.path()).entryList(QDir::Files);

    pick(dialog, "cmbComPort", device.slavePath());
    EXPECT_TRUE(prompts.shown().empty()) << prompts.messages().join(u'|').toStdString();
    // The box shows the number the device was given, not its path, because the number is what gets
    // stored.
    EXPECT_EQ(ports->currentText(), QString::number(expected));
    EXPECT_FALSE(dialog->IsSaved());
    EXPECT_TRUE(control<QLabel>(dialog, "lblPortDevice")->text().contains(device.slavePath()))
        << control<QLabel>(dialog, "lblPortDevice")->text().toStdString();
    QFile ini(iniPath);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The file is compared as a whole: the old bytes untouched, then a single new line with the
    // same CR LF ending.
    EXPECT_EQ(ini.readAll(),
              before +
                  QStringLiteral("COM%1=%2\r\n").arg(expected).arg(device.slavePath()).toUtf8());
    ini.close();
    // Replaced in one step: no temporary file left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), filesBefore);

    // Picked again, it keeps its number and the file is not touched.
    ports->addItem(device.slavePath());
    ports->setItemData(ports->count() - 1, device.slavePath(), PortList::kDeviceRole);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray once = ini.readAll();
    ini.close();
    pick(dialog, "cmbComPort", device.slavePath());
    EXPECT_EQ(ports->currentText(), QString::number(expected));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The path already has a line, so the number is taken from there. A second line for the same
    // device would show up as a difference here.
    EXPECT_EQ(ini.readAll(), once);

    // Saved, the number is what the settings row stores.
    click(dialog, "cmdSave");
    EXPECT_EQ(stored(QStringLiteral("ComPort")).toString(), QString::number(expected));
}

} // namespace

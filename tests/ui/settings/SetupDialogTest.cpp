// The system settings dialog beside a real main window: loading, the unsaved-change
// question, Save and Cancel, the shared database check and what closing does.
#include "DiskFaults.h"
#include "MainWindowFixture.h"

#include "core/AppSettings.h"
#include "scan/SharedDatabaseQuestion.h"
#include "store/Settings.h"
#include "ui/settings/PatternTextBox.h"
#include "ui/settings/SettingsWindows.h"
#include "ui/settings/frmSetup.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QTest>

#include <optional>

namespace {

// Works the settings dialog through its real controls, next to a main window, a tray and scripted
// prompts from the base fixture. The holder owns the dialog reached from the main menu and links
// it to the main window; the tray opens a separate one. A test loads the main window first, opens
// the dialog, clicks controls by object name, and scripts a prompt before the click that raises
// it. Results are then compared in up to four places: the dialog's saved state, the stored row,
// the running settings and the main window. The parameterised fixture further down reuses all this
// for shared database files.
class SetupDialogTest : public MainWindowFixture {
protected:
    void SetUp() override {
        // The base runs first, because the holder is built with its context and the links call its
        // main window.
        MainWindowFixture::SetUp();
        holder = std::make_unique<MainSetupDialog>(
            SetupLinks{
                .showAccounting = [this](const QString& n) { main->showAccountingSystem(n); },
                .showPattern = [this](const QString& p) { main->showPatternText(p); },
            },
            context);
        main->refreshFeatureItems();
    }
    void TearDown() override {
        // The holder goes before the base is torn down, since its links still point to the main
        // window.
        holder.reset();
        MainWindowFixture::TearDown();
    }

    // Settings > System from the main menu.
    frmSetup* openFromMenu() {
        main->findChild<QAction*>(QStringLiteral("mnuFSettings"))->trigger();
        frmSetup* dialog = &holder->dialog();
        EXPECT_TRUE(dialog->isVisible());
        // Called directly, so the activation step has run even if the window system has not yet
        // made the dialog active. Tests that depend on real focus use showActive() as well.
        dialog->Form_Activate();
        return dialog;
    }
    // Looks a control up by type and object name. A wrong name or type is reported with the name
    // that was looked for, and the result is then null.
    template <typename T>
    static T* control(QWidget* dialog, const QString& name) {
        T* w = dialog->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << "no control " << name.toStdString();
        return w;
    }
    // Sends a real mouse click, so the control's own handling runs as it does for a user.
    // QAbstractButton covers push buttons and check boxes alike.
    static void click(QWidget* dialog, const QString& name) {
        QTest::mouseClick(control<QAbstractButton>(dialog, name), Qt::LeftButton);
    }
    void closeDialog(QWidget* dialog) {
        // The pointer turns null once the dialog is deleted, which tells a closed dialog from one
        // that is merely hidden.
        QPointer<QWidget> watch(dialog);
        click(dialog, QStringLiteral("cmdExit"));
        // Deferred deletion waits for an event loop that the test doesn't run, so the pending
        // deletions are carried out here. If the dialog has unsaved changes, the answer to its
        // question must be scripted before this method is called.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull()) << "the dialog is still open";
    }
    // Reads the file through a separate connection, so a value that reached only the running
    // settings does not pass for a stored one.
    QVariant stored(const QString& field) {
        Database db = Database::open(dbPath());
        Recordset rs = db.openRecordset(QStringLiteral("SELECT * FROM tblSettings"));
        return rs.atEOF() ? QVariant() : rs.value(field);
    }

    std::unique_ptr<MainSetupDialog> holder;
};

TEST_F(SetupDialogTest, TheMainWindowReadsTheAccountingSystemFromTheDialogLoadedHidden) {
    // Loading the main window is enough to load the dialog: the main window takes the accounting
    // system from the dialog's controls without showing it.
    main->Form_Load();
    EXPECT_TRUE(holder->isLoaded());
    EXPECT_FALSE(holder->dialog().isVisible());
    EXPECT_EQ(find<QLineEdit>("txtAcc")->text(), QStringLiteral("QuickBooks"));
    auto* label = control<QLabel>(&holder->dialog(), QStringLiteral("Label1"));
    EXPECT_EQ(label->buddy(),
              control<QComboBox>(&holder->dialog(), QStringLiteral("cmbAccSystem")));
    EXPECT_GT(control<QComboBox>(&holder->dialog(), QStringLiteral("cmbAccSystem"))->count(), 0);
}

TEST_F(SetupDialogTest, OpenAndCloseWithoutAChangeAsksNothingAndBringsTheMainWindowBack) {
    main->Form_Load();
    main->show();
    frmSetup* dialog = openFromMenu();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Velmora System Setup"));
    // The main window steps aside while the dialog is open and comes back when it closes.
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(control<PatternTextBox>(dialog, QStringLiteral("TxtApendStr"))->text(),
              QStringLiteral("<RetVal><RET>"));
    closeDialog(dialog);
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(holder->isLoaded()); // the next use loads it again
}

TEST_F(SetupDialogTest, AutostartTickedAndSavedOnCloseIsStoredAndSet) {
    main->Form_Load();
    frmSetup* dialog = openFromMenu();
    click(dialog, QStringLiteral("chkAutoStart"));
    EXPECT_FALSE(dialog->IsSaved());
    // The answer Yes has to save before the dialog goes; the checks below look at both the row and
    // the running settings.
    prompts.expectMessage(QStringLiteral("Would you like to save your changes?"),
                          PromptAnswer::Yes);
    closeDialog(dialog);
    EXPECT_EQ(stored(QStringLiteral("autostart")).toInt(), -1);
    EXPECT_TRUE(appSettings().autostart);
}

TEST_F(SetupDialogTest, CancelKeepsTheValuesUnstoredAndAReloadShowsTheStoredOnes) {
    main->Form_Load();
    frmSetup* dialog = openFromMenu();
    click(dialog, QStringLiteral("chkAutoStart"));
    click(dialog, QStringLiteral("cmdCancel"));
    // Cancel makes the shown values count as saved without storing them or resetting the controls.
    // That is why the box is still ticked and closing raises no question.
    EXPECT_TRUE(dialog->IsSaved());
    EXPECT_TRUE(control<QCheckBox>(dialog, QStringLiteral("chkAutoStart"))->isChecked());
    closeDialog(dialog);
    EXPECT_EQ(stored(QStringLiteral("autostart")).toInt(), 0);
    EXPECT_FALSE(appSettings().autostart);
    // After closing, dialog() loads a new dialog, which shows the stored 0 and not the tick of the
    // one before.
    EXPECT_FALSE(
        control<QCheckBox>(&holder->dialog(), QStringLiteral("chkAutoStart"))->isChecked());
}

// A shown, active dialog, as the user has it in front of them.
frmSetup* showActive(frmSetup* dialog) {
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    return dialog;
}

TEST_F(SetupDialogTest, UnsavedChangesSurviveAWindowSwitchAndAskHoweverTheDialogCloses) {
    main->Form_Load();
    enum class Way { CloseButton, CloseBox, Escape };
    // Each round answers No, so the change is dropped and the next round opens a fresh dialog with
    // the stored values.
    for (const Way way : {Way::CloseButton, Way::CloseBox, Way::Escape}) {
        SCOPED_TRACE(static_cast<int>(way));
        frmSetup* dialog = showActive(openFromMenu());
        click(dialog, QStringLiteral("CmdAddRetVal"));
        ASSERT_FALSE(dialog->IsSaved());
        // To the command keys dialog and back, then to another program's window and back.
        click(dialog, QStringLiteral("CmdCodes"));
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->commandKeys()));
        // A plain top-level window stands in for the other program; what matters is that the
        // dialog loses and regains activation.
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        showActive(dialog);
        EXPECT_FALSE(dialog->IsSaved());

        // closeDialog() always uses the Close button, so this test watches the dialog itself and
        // closes it in three ways.
        QPointer<QWidget> watch(dialog);
        prompts.expectMessage(QStringLiteral("Would you like to save your changes?"),
                              PromptAnswer::No);
        if (way == Way::CloseButton) {
            click(dialog, QStringLiteral("cmdExit"));
        } else if (way == Way::CloseBox) {
            dialog->close(); // what the window manager's close box asks for
        } else {
            // The key goes to the control that has the focus, as it does for a user, so Escape has
            // to get from there to the dialog.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(prompts.pending(), 0U);
        EXPECT_TRUE(watch.isNull()) << "the dialog is still open";
    }
    // Three rounds and three questions: neither switching windows nor coming back asked anything.
    EXPECT_EQ(prompts.shown().size(), 3U);
}

TEST_F(SetupDialogTest, OnlyAReturnToTheStoredValuesClearsTheUnsavedState) {
    main->Form_Load();
    frmSetup* dialog = showActive(openFromMenu());
    click(dialog, QStringLiteral("chkAutoStart"));
    EXPECT_FALSE(dialog->IsSaved());
    // The second click brings back the stored value. The state must come from comparing values, as
    // a flag set by the first click would still report a change.
    click(dialog, QStringLiteral("chkAutoStart"));
    EXPECT_TRUE(dialog->IsSaved());
    closeDialog(dialog);
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(SetupDialogTest, ATypedAccountingSystemIsReadUnsavedThenStoredAndShownEverywhere) {
    main->Form_Load();
    frmSetup* dialog = openFromMenu();
    auto* box = control<QComboBox>(dialog, QStringLiteral("cmbAccSystem"));
    // With the old text selected, the typed characters replace "QuickBooks" instead of being added
    // to it.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("My Own Books"));
    EXPECT_FALSE(dialog->IsSaved());
    // The typed name is read straight from the dialog before any save, while the running settings
    // still hold "QuickBooks". Save brings the two together.
    EXPECT_EQ(FeatureWindows::currentAccountingSystem(), QStringLiteral("My Own Books"));
    EXPECT_EQ(appSettings().Accounting, QStringLiteral("QuickBooks"));
    click(dialog, QStringLiteral("cmdSave"));
    EXPECT_TRUE(dialog->IsSaved());
    EXPECT_EQ(stored(QStringLiteral("Accounting")).toString(), QStringLiteral("My Own Books"));
    EXPECT_EQ(appSettings().Accounting, QStringLiteral("My Own Books"));
    EXPECT_EQ(find<QLineEdit>("txtAcc")->text(), QStringLiteral("My Own Books"));
}

TEST_F(SetupDialogTest, ANameTypedAndSavedFromTheMenuIsNoChangeWhenTheFocusLeavesItsBox) {
    main->Form_Load();
    frmSetup* dialog = showActive(openFromMenu());
    QLineEdit* edit = control<QComboBox>(dialog, QStringLiteral("cmbAccSystem"))->lineEdit();
    // The test needs real focus in the edit field, because the case it covers is the focus leaving
    // after the save.
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Peachtree")); // a name of the list, typed
    // File > Save leaves the focus in the box; Save moves it to Close.
    dialog->findChild<QAction*>(QStringLiteral("mnuFSave"))->trigger();
    EXPECT_EQ(stored(QStringLiteral("Accounting")).toString(), QStringLiteral("Peachtree"));
    // The focus has left the box by now, so the saved state below also covers whatever the box
    // does when it loses focus.
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_TRUE(dialog->IsSaved());
    closeDialog(dialog);
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(SetupDialogTest, AnAccountingSystemSavedFromTheTrayIsTheOneEveryWindowReadsAndKeeps) {
    main->Form_Load(); // loads the main settings dialog hidden, with the stored system
    ASSERT_EQ(FeatureWindows::currentAccountingSystem(), QStringLiteral("QuickBooks"));
    tray->fillMenu();
    trayItem(QStringLiteral("MuSystem"))->trigger();
    // The tray's dialog is its own child and not the holder's, so two settings dialogs exist at
    // this point: this one and the hidden one loaded by the main window.
    auto* fromTray = tray->findChild<frmSetup*>();
    ASSERT_NE(fromTray, nullptr);
    showActive(fromTray);
    auto* box = control<QComboBox>(fromTray, QStringLiteral("cmbAccSystem"));
    box->setCurrentIndex(box->findText(QStringLiteral("Peachtree")));
    // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the test emits it.
    Q_EMIT box->activated(box->currentIndex());
    click(fromTray, QStringLiteral("cmdSave"));
    closeDialog(fromTray);

    // What the mapping window reads, and the main menu's dialog.
    EXPECT_EQ(FeatureWindows::currentAccountingSystem(), QStringLiteral("Peachtree"));
    frmSetup* dialog = showActive(openFromMenu());
    EXPECT_EQ(control<QComboBox>(dialog, QStringLiteral("cmbAccSystem"))->currentText(),
              QStringLiteral("Peachtree"));
    // The hidden dialog still showed the untouched "QuickBooks", so it took over the new name as
    // both shown and saved value. Had just the shown text changed, it would report an unsaved
    // change here.
    EXPECT_TRUE(dialog->IsSaved());
    // Its next Save keeps the stored choice.
    click(dialog, QStringLiteral("chkAutoStart"));
    // This save writes the dialog's own accounting name along with autostart. A dialog still
    // holding "QuickBooks" would put the old name back.
    click(dialog, QStringLiteral("cmdSave"));
    EXPECT_EQ(stored(QStringLiteral("Accounting")).toString(), QStringLiteral("Peachtree"));
    EXPECT_EQ(appSettings().Accounting, QStringLiteral("Peachtree"));
}

TEST_F(SetupDialogTest, ASavedPatternBecomesTheActivePattern) {
    main->Form_Load();
    frmSetup* dialog = openFromMenu();
    // The key is added at the end of the delivered pattern: "<RetVal><RET>" becomes
    // "<RetVal><RET><Tab>".
    dialog->AddCmdChar(QStringLiteral("<Tab>"));
    click(dialog, QStringLiteral("cmdSave"));
    EXPECT_EQ(stored(QStringLiteral("Append")).toString(), QStringLiteral("<RetVal><RET><Tab>"));
    EXPECT_EQ(find<QLineEdit>("txtAppend")->text(), QStringLiteral("<RetVal><RET><Tab>"));
    // The active pattern is a translated form of the stored text: "<RetVal>" becomes "{RetVal}",
    // "<RET>" becomes "~" and "<Tab>" becomes "{Tab}".
    EXPECT_EQ(appSettings().ActivePattern, QStringLiteral("{RetVal}~{Tab}"));
}

TEST_F(SetupDialogTest, WithoutASettingsRowSaveStoresNothingAndCountsAsSaved) {
    main->Form_Load();
    frmSetup* dialog = openFromMenu();
    // The row is removed after the dialog has loaded, so the missing row is met by Save and not by
    // the load.
    sql(QStringLiteral("DELETE FROM tblSettings"));
    click(dialog, QStringLiteral("chkAutoStart"));
    click(dialog, QStringLiteral("cmdSave"));
    EXPECT_TRUE(dialog->IsSaved());
    // With no row to write, the running settings do not take the tick either, though the dialog
    // counts as saved and shows no message.
    EXPECT_FALSE(appSettings().autostart);
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(SetupDialogTest, AFailedSaveKeepsTheDialogOpenWithItsChangesAndChangesNothing) {
    main->Form_Load();
    frmSetup* dialog = openFromMenu();
    click(dialog, QStringLiteral("chkAutoStart"));
    // Another program holds the write lock of the local database.
    Database other = Database::open(dbPath());
    other.beginTransaction();
    prompts.expectMessage(QStringLiteral("Would you like to save your changes?"),
                          PromptAnswer::Yes);
    // Two prompts in order: the question is answered Yes, then the save it starts fails and
    // reports an error.
    prompts.expectMessage(QStringLiteral("Error # "), PromptAnswer::Ok);
    // A plain click instead of closeDialog(), which would fail here because this dialog has to
    // stay open.
    click(dialog, QStringLiteral("cmdExit"));
    // The lock is given up before the checks, so the row is read without the other transaction in
    // the way.
    other.rollbackTransaction();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->IsSaved());
    EXPECT_FALSE(appSettings().autostart);
    EXPECT_EQ(stored(QStringLiteral("autostart")).toInt(), 0);
}

// A save that the disk refuses (full, or the data folder made read-only): a clear message,
// the dialog stays open with its changes, and the stored settings are as they were.
TEST_F(SetupDialogTest, ASaveTheDiskRefusesKeepsTheChangesAndTheStoredSettings) {
    main->Form_Load();
    const QString dataFolder = QFileInfo(dbPath()).absolutePath();
    // Both rounds start with autostart stored as 0 and tick it, so the same checks hold for either
    // kind of fault.
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "disk full" : "read-only folder");
        frmSetup* dialog = openFromMenu();
        click(dialog, QStringLiteral("chkAutoStart"));
        prompts.expectMessage(QStringLiteral("Error # "), PromptAnswer::Ok);
        {
            // Optionals let one block set up either fault. Whichever was set ends with the block,
            // before the checks and the second save.
            std::optional<FileSizeLimit> diskFull;
            std::optional<ReadOnlyFolder> readOnly;
            if (full) {
                diskFull.emplace();
                // Confirms that the fault is really in force; otherwise a save that succeeds would
                // look like a fault in the dialog.
                ASSERT_TRUE(diskFull->active());
            } else {
                readOnly.emplace(dataFolder);
                ASSERT_TRUE(readOnly->active());
            }
            click(dialog, QStringLiteral("cmdSave"));
        }
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->IsSaved());
        EXPECT_FALSE(appSettings().autostart);
        EXPECT_EQ(stored(QStringLiteral("autostart")).toInt(), 0);
        // Once the disk takes it again, the same dialog saves.
        click(dialog, QStringLiteral("cmdSave"));
        EXPECT_TRUE(dialog->IsSaved());
        EXPECT_NE(stored(QStringLiteral("autostart")).toInt(), 0);
        // Unticks and saves again, so the next round finds 0 in the row and the dialog closes
        // without a question.
        click(dialog, QStringLiteral("chkAutoStart"));
        click(dialog, QStringLiteral("cmdSave"));
        closeDialog(dialog);
    }
}

struct SharedCase {
    const char* what;
    const char* fileName; // made from a copy of the delivered database; "" for none
    const char* change;   // SQL run on that copy, a statement a line
    bool accepted;
    const char* why = ""; // the line naming what the program did not create
};

// Inherits the whole dialog fixture and adds the parameter, so each case runs with its own main
// window and databases.
class SharedDatabaseTest : public SetupDialogTest,
                           public ::testing::WithParamInterface<SharedCase> {};

TEST_P(SharedDatabaseTest, SaveAcceptsOrRefusesTheSharedDatabase) {
    const SharedCase& c = GetParam();
    // A known path is stored before loading, so a refused save can be shown to leave it in place.
    sql(QStringLiteral("UPDATE tblSettings SET SharedDataBase = 'old.mdb'"));
    main->Form_Load();
    QString path;
    if (*c.fileName != '\0') {
        path = QDir(folder.path()).filePath(QStringLiteral("net/") + QString::fromUtf8(c.fileName));
        // QFile::copy() does not create missing folders, so "net" has to exist first.
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(QFile::copy(dbPath(), path));
        Database db = Database::open(path);
        // Split at line ends and not at semicolons, because the trigger's body contains a
        // semicolon of its own. A statement in a case must therefore stay on one line.
        for (const QString& statement :
             QString::fromUtf8(c.change).split(u'\n', Qt::SkipEmptyParts)) {
            db.prepareNative(statement).step();
        }
        // Closed before the bytes are read below, so that the snapshot is taken with the test's
        // own changes finished.
        db.close();
    }
    QFile file(path);
    const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    frmSetup* dialog = openFromMenu();
    click(dialog, QStringLiteral("ChUseSharedDB"));
    // isVisibleTo() asks whether the frame would show within the dialog, whatever the state of the
    // window around it.
    EXPECT_TRUE(control<QGroupBox>(dialog, QStringLiteral("FrameDBPath"))->isVisibleTo(dialog));
    control<QLineEdit>(dialog, QStringLiteral("TxtDBLocation"))->setText(path);
    if (!c.accepted) {
        prompts.expectMessage(path + QStringLiteral("\r\nIs Not a Valid Shared Database"),
                              PromptAnswer::Ok);
    }
    click(dialog, QStringLiteral("cmdSave"));
    if (!c.accepted) {
        ASSERT_FALSE(prompts.messages().isEmpty());
        EXPECT_TRUE(prompts.messages().last().contains(QString::fromUtf8(c.why)))
            << prompts.messages().last().toStdString();
        // The bytes are compared, not just the tables: a check that upgraded patterns before
        // refusing the file would show up here.
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(file.readAll(), before) << "a refused file is not written";
        }
    }
    // Saved in both outcomes: after a refusal the ticked box and the typed path remain, but they
    // count as no unsaved change.
    EXPECT_TRUE(dialog->IsSaved());
    EXPECT_EQ(stored(QStringLiteral("IsDBShared")).toInt(), c.accepted ? -1 : 0);
    EXPECT_EQ(appSettings().IsDBShared, c.accepted);
    // A refused path is not stored, so "old.mdb" stays in the row, and the program goes on with
    // its local database.
    EXPECT_EQ(stored(QStringLiteral("SharedDataBase")).toString(),
              c.accepted ? path : QStringLiteral("old.mdb"));
    EXPECT_EQ(DatabasePath(), c.accepted ? path : localDatabasePath());
    if (c.accepted) {
        Database db = Database::open(path);
        Recordset rs = db.openRecordset(QStringLiteral("SELECT String FROM tblAppendStr"));
        // An accepted file may have been changed by the save: a pattern stored as "<Tab>" must
        // contain "<RetVal>" afterwards.
        while (!rs.atEOF()) {
            EXPECT_TRUE(rs.value(0).toString().contains(QStringLiteral("<RetVal>")));
            rs.MoveNext();
        }
    }
}

// The name cases show that ".MDB" passes and ".mdbx" does not. The trigger case also sets patterns
// to "<Tab>", which an accepted file would have had rewritten; the rewrite would fire the trigger
// and alter tblManual, so the refusal has to come before any write.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedDatabaseTest,
    ::testing::Values(
        SharedCase{"upper-case extension", "SHARED.MDB", "", true},
        SharedCase{"patterns without the value gain it", "shared.mdb",
                   "UPDATE tblAppendStr SET String = '<Tab>'", true},
        SharedCase{"no named patterns", "shared.mdb", "DELETE FROM tblAppendStr", true},
        SharedCase{"longer extension", "shared.mdbx", "", false},
        SharedCase{"empty path", "", "", false},
        SharedCase{"without tblManual", "shared.mdb", "DROP TABLE tblManual", false},
        SharedCase{"a trigger", "shared.mdb",
                   "UPDATE tblAppendStr SET String = '<Tab>'\n"
                   "CREATE TRIGGER watch AFTER UPDATE ON tblAppendStr BEGIN UPDATE tblManual "
                   "SET ReturnValue = 'changed'; END",
                   false, "holds the trigger \"watch\", which this program did not create"},
        SharedCase{"a view", "shared.mdb", "CREATE VIEW items AS SELECT * FROM tblScanReturn",
                   false, "holds the view \"items\""},
        SharedCase{"an index on an expression", "shared.mdb",
                   "CREATE INDEX byLength ON tblScanReturn (length(ReturnValue))", false,
                   "holds the index \"byLength\""}));

TEST_F(SetupDialogTest, AFolderOrATextFileIsRefusedAndLeftAsItWas) {
    main->Form_Load();
    // Both the folder and the text file carry the ".mdb" ending, so they cannot be refused for
    // their names alone.
    const QString folderPath = QDir(folder.path()).filePath(QStringLiteral("dir.mdb"));
    QDir().mkpath(folderPath);
    const QString textPath = QDir(folder.path()).filePath(QStringLiteral("notes.mdb"));
    QFile text(textPath);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database\n");
    text.close();
    frmSetup* dialog = openFromMenu();
    click(dialog, QStringLiteral("ChUseSharedDB"));
    // Both paths go through the same dialog. The shared box is ticked once and stays ticked after
    // the first refusal, so the second save checks again.
    for (const QString& path : {folderPath, textPath}) {
        control<QLineEdit>(dialog, QStringLiteral("TxtDBLocation"))->setText(path);
        prompts.expectMessage(QStringLiteral("Is Not a Valid Shared Database"), PromptAnswer::Ok);
        click(dialog, QStringLiteral("cmdSave"));
        EXPECT_FALSE(appSettings().IsDBShared);
    }
    QFile again(textPath);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("not a database\n"));
}

TEST_F(SetupDialogTest, FromTheTrayWithTheMainWindowHiddenClosingStartsScanning) {
    useScannerPort();
    main->Form_Load();
    tray->setHidMain(true);
    // Confirms that nothing is scanning beforehand, so the scan found at the end was started by
    // closing the dialog.
    ASSERT_FALSE(scan->isScanning());
    tray->fillMenu();
    trayItem(QStringLiteral("MuSystem"))->trigger();
    auto* dialog = tray->findChild<frmSetup*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog, &holder->dialog()); // a new dialog of its own
    closeDialog(dialog);
    EXPECT_TRUE(scan->isScanning());
    // Closing the menu's dialog brings the main window back, but here it was hidden beforehand and
    // has to stay so.
    EXPECT_FALSE(main->isVisible());
}

} // namespace

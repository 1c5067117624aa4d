// The command keys dialog: keys picked by pressing them whatever control has the focus,
// the modifier boxes, the key box, Send into the owning settings dialog, reuse of the
// object, and key tables that are missing or odd. Also the Qt key to virtual-key table.
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"

#include "store/Database.h"
#include "store/SettingsStore.h"
#include "ui/common/AppContext.h"
#include "ui/settings/PatternFrame.h"
#include "ui/settings/PatternTextBox.h"
#include "ui/settings/VirtualKeys.h"
#include "ui/settings/frmCmdKeys.h"
#include "ui/settings/frmSetup.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Checks how a pressed key becomes a pattern code: first the table from Qt keys to virtual-key
// codes, then the dialog that looks such a code up in the Keys table of CmdKeys.mdb. The fixture
// keeps one dialog, created on the first open() and shown again on later calls, and its Send
// callback appends to sent. A test opens the dialog, sets the focus, presses keys and reads
// codeText(). Tests that alter the key table drop the dialog first so that the next open() builds
// a new one. Two tests go through frmSetup instead.
TEST(VirtualKeysTest, QtKeysBecomeTheCodesOfTheKeyTable) {
    struct Case {
        int qtKey;
        bool keypad;
        std::optional<int> code;
    };
    // The keypad flag separates keys that Qt gives the same name: 0 is 48 in the digit row and 96
    // on the keypad, and the asterisk is 56 as shifted 8 but 106 on the keypad. Return and the
    // keypad's Enter both give 13.
    const std::vector<Case> cases = {
        {Qt::Key_0, false, 48},
        {Qt::Key_A, false, 65},
        {Qt::Key_Z, false, 90},
        {Qt::Key_Tab, false, 9},
        {Qt::Key_Return, false, 13},
        {Qt::Key_Enter, true, 13},
        {Qt::Key_Escape, false, 27},
        {Qt::Key_Space, false, 32},
        {Qt::Key_Delete, false, 46},
        {Qt::Key_F1, false, 112},
        {Qt::Key_F24, false, 135},
        {Qt::Key_0, true, 96},
        {Qt::Key_9, true, 105},
        {Qt::Key_Asterisk, true, 106},
        {Qt::Key_Home, true, 36}, // the keypad's navigation keys without Num Lock
        {Qt::Key_Semicolon, false, 186},
        {Qt::Key_Colon, false, 186},
        {Qt::Key_Less, false, 188},
        // A shifted digit is reported as its symbol; the key is still the digit's.
        {Qt::Key_Exclam, false, 49},
        {Qt::Key_At, false, 50},
        {Qt::Key_ParenRight, false, 48},
        {Qt::Key_Asterisk, false, 56},
        {Qt::Key_unknown, false, std::nullopt},
        {Qt::Key_LaunchMail, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qtKey);
        EXPECT_EQ(virtualKeyCode(c.qtKey, c.keypad), c.code);
    }
}

class CmdKeysTest : public ::testing::Test {
protected:
    // The dialog reads its keys from a database in the program folder, so no test can run without
    // the delivered files.
    void SetUp() override { ASSERT_TRUE(folder.hasDeliveredDatabases()); }

    // A dialog that records what Send hands over, shown and active.
    frmCmdKeys& open() {
        // Later calls reuse the object, as the settings dialog does, and rely on showKeys() to
        // start it afresh after a close.
        if (!dialog) {
            dialog = std::make_unique<frmCmdKeys>([this](const QString& c) { sent.push_back(c); },
                                                  context, nullptr);
        }
        dialog->showKeys();
        // Key events go to the application's focus widget, which exists only while a window is
        // active, so open() waits for that.
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return *dialog;
    }
    template <typename T>
    T* control(const QString& name) const {
        T* w = dialog->findChild<T*>(name);
        // A function that returns a value cannot use ASSERT, so a missing control is reported here
        // and null is returned to the caller.
        EXPECT_NE(w, nullptr) << "no control " << name.toStdString();
        return w;
    }
    QCheckBox* box(int i) const { return control<QCheckBox>(QStringLiteral("ChCmd(%1)").arg(i)); }
    QRadioButton* option(int i) const {
        return control<QRadioButton>(QStringLiteral("OptKey(%1)").arg(i));
    }
    QLineEdit* keyBox() const { return control<QLineEdit>(QStringLiteral("TbKey")); }
    void focus(const QString& name) {
        QWidget* w = control<QWidget>(name);
        w->setFocus(Qt::OtherFocusReason);
        // Without this check a failed focus change would send the following keys to another
        // control and the test would judge the wrong case.
        ASSERT_EQ(QApplication::focusWidget(), w);
    }
    // A key pressed and released as a keyboard does it: both go to whatever has the focus
    // at that moment.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Printable keys carry a lower-case character whatever the modifiers, so Shift with Q
        // still types q. Tab, Escape and the function keys lie outside the range and carry no
        // text.
        const QString text = key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde
                                 ? QString(QChar(key)).toLower()
                                 : QString();
        QTest::sendKeyEvent(QTest::Press, QApplication::focusWidget(), key, text, modifiers);
        // The focus is asked for again because the press may move it, as a named key does when it
        // puts the focus on CmdSend.
        QTest::sendKeyEvent(QTest::Release, QApplication::focusWidget(), key, text, modifiers);
    }
    int visibleOptions() const {
        int n = 0;
        for (int i = 0; i < frmCmdKeys::kMaxKeys; ++i) {
            // isVisibleTo() asks whether the option itself is hidden, apart from whether the
            // dialog is on the screen at the time.
            n += option(i)->isVisibleTo(dialog.get()) ? 1 : 0;
        }
        return n;
    }

    TempProgramFolder folder;
    ScriptedPrompter prompts;
    // context is built from prompts and the dialog from context, so the members must be declared
    // in this order. The dialog is then also destroyed before both.
    AppContext context{SettingsStore::instance(), prompts};
    std::unique_ptr<frmCmdKeys> dialog;
    std::vector<QString> sent;
};

TEST_F(CmdKeysTest, AKeyPressedOnAButtonOrBoxPicksThatKeyAndTriggersNothing) {
    struct Case {
        const char* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* code;
    };
    // Several keys here already mean something to the control in focus: Space clicks a button or
    // toggles a check box, and Left moves through a group of radio buttons. Each must give its own
    // code instead.
    const std::vector<Case> cases = {
        {"CmdSend", Qt::Key_Q, Qt::NoModifier, "q"},
        {"CmdSend", Qt::Key_0, Qt::NoModifier, "0"},
        {"CmdSend", Qt::Key_Z, Qt::NoModifier, "z"},
        {"CmdSend", Qt::Key_Q, Qt::ControlModifier, "<CTRL>q"},
        {"CmdSend", Qt::Key_Q, Qt::ShiftModifier | Qt::AltModifier, "<SHIFT><ALT>q"},
        {"CmdSend", Qt::Key_Tab, Qt::NoModifier, "<Tab>"},
        {"CmdSend", Qt::Key_Escape, Qt::NoModifier, "<ESC>"},
        {"CmdSend", Qt::Key_Return, Qt::NoModifier, "<RET>"},
        {"CmdSend", Qt::Key_Enter, Qt::KeypadModifier, "<RET>"},
        {"CmdSend", Qt::Key_Space, Qt::NoModifier, "<SP>"},
        {"CmdSend", Qt::Key_F5, Qt::NoModifier, "<F5>"},
        {"CancelButton", Qt::Key_Space, Qt::NoModifier, "<SP>"},
        {"CancelButton", Qt::Key_Return, Qt::NoModifier, "<RET>"},
        {"CancelButton", Qt::Key_Escape, Qt::NoModifier, "<ESC>"},
        {"ChCmd(0)", Qt::Key_Space, Qt::NoModifier, "<SP>"},
        {"OptKey(3)", Qt::Key_Left, Qt::NoModifier, "<LEFT>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " " +
                     QKeySequence(QKeyCombination(c.modifiers, c.key)).toString().toStdString());
        sent.clear();
        open();
        focus(QString::fromLatin1(c.focus));
        press(c.key, c.modifiers);
        EXPECT_EQ(dialog->codeText(), QString::fromLatin1(c.code));
        // An open window and an empty sent list show that neither Cancel nor Send was set off by
        // the key.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(sent.empty());
        // The modifier boxes show the modifiers of the last key down, also after release.
        EXPECT_EQ(box(0)->isChecked(), c.modifiers.testFlag(Qt::ShiftModifier));
        EXPECT_EQ(box(1)->isChecked(), c.modifiers.testFlag(Qt::ControlModifier));
        EXPECT_EQ(box(2)->isChecked(), c.modifiers.testFlag(Qt::AltModifier));
        // Closing lets the next open() start without this case's key and modifiers.
        dialog->close();
    }
}

TEST_F(CmdKeysTest, AltSSendsAndAltCClosesFromAnyControlAndTheWindowSaysSo) {
    for (const char* start : {"CmdSend", "CancelButton", "TbKey", "OptKey(3)"}) {
        SCOPED_TRACE(start);
        sent.clear();
        open();
        focus(QString::fromLatin1(start));
        press(Qt::Key_Q);
        ASSERT_EQ(dialog->codeText(), QStringLiteral("q"));
        // Alt+S is a command and not a pick, so q is handed over and <ALT>s does not replace it.
        press(Qt::Key_S, Qt::AltModifier);
        EXPECT_EQ(sent, std::vector<QString>{QStringLiteral("q")});
        EXPECT_EQ(dialog->codeText(), QStringLiteral("q")); // the Alt was the command's
        EXPECT_FALSE(box(2)->isChecked());
        EXPECT_TRUE(dialog->isVisible());
        // keyClick() sends press and release to the widget found beforehand. press() would look up
        // the focus again for the release, after Alt+C has already closed the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(sent.size(), 1U);
    }
    // "<ALT>s" is still to be had: the Alt box ticked and s typed into the key box.
    open();
    QTest::mouseClick(box(2), Qt::LeftButton);
    focus(QStringLiteral("TbKey"));
    QTest::keyClicks(keyBox(), QStringLiteral("s"));
    EXPECT_EQ(dialog->codeText(), QStringLiteral("<ALT>s"));

    auto* label = control<QLabel>(QStringLiteral("lblHint"));
    ASSERT_NE(label, nullptr);
    const QString hint = label->text();
    EXPECT_TRUE(hint.contains(QStringLiteral("Alt+S")) && hint.contains(QStringLiteral("Alt+C")));
    // A title and the close box only: no minimise or maximise button.
    const Qt::WindowFlags flags = dialog->windowFlags();
    // CustomizeWindowHint turns off the platform's default title bar buttons, which leaves just
    // the ones asked for by name.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(CmdKeysTest, ALetterPicksTheKeyBoxAndANamedKeyMovesTheFocusToSend) {
    open();
    focus(QStringLiteral("CancelButton"));
    press(Qt::Key_Q);
    EXPECT_EQ(keyBox()->text(), QStringLiteral("q"));
    EXPECT_TRUE(control<QRadioButton>(QStringLiteral("OptKeyBox"))->isChecked());
    EXPECT_EQ(dialog->SelectedKey(), frmCmdKeys::kKeyBox);
    // A character goes into the key box without taking the focus along, unlike the named key
    // below.
    EXPECT_EQ(QApplication::focusWidget(), control<QWidget>(QStringLiteral("CancelButton")));
    press(Qt::Key_Home);
    EXPECT_EQ(dialog->codeText(), QStringLiteral("<HOME>"));
    EXPECT_TRUE(option(7)->isChecked());
    EXPECT_EQ(dialog->SelectedKey(), 7);
    EXPECT_EQ(QApplication::focusWidget(), control<QWidget>(QStringLiteral("CmdSend")));
}

TEST_F(CmdKeysTest, ShiftTabMovesTheFocusBackAndPicksNothing) {
    open();
    focus(QStringLiteral("CmdSend"));
    // Qt reports Shift+Tab as Key_Backtab, so it can be told from the Tab key, whose option is
    // OptKey(0).
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), control<QWidget>(QStringLiteral("CmdSend")));
    EXPECT_EQ(dialog->SelectedKey(), frmCmdKeys::kKeyBox);
    EXPECT_FALSE(option(0)->isChecked());
    EXPECT_EQ(dialog->codeText(), QString());
}

TEST_F(CmdKeysTest, TheModifierBoxesPrefixTheCodeInTheirOrder) {
    open();
    // Alt is ticked before Shift, yet the code below begins with <SHIFT>: the prefixes follow a
    // fixed order of Shift, Ctrl, Alt and not the order of the clicks.
    QTest::mouseClick(box(2), Qt::LeftButton);
    QTest::mouseClick(box(0), Qt::LeftButton);
    EXPECT_EQ(dialog->codeText(), QString()); // the empty key box makes no keystroke
    QTest::mouseClick(option(1), Qt::LeftButton);
    EXPECT_EQ(dialog->codeText(), QStringLiteral("<SHIFT><ALT><RET>"));
    EXPECT_EQ(QApplication::focusWidget(), control<QWidget>(QStringLiteral("CmdSend")));
    QTest::mouseClick(box(1), Qt::LeftButton);
    EXPECT_EQ(dialog->codeText(), QStringLiteral("<SHIFT><CTRL><ALT><RET>"));
    QTest::mouseClick(box(0), Qt::LeftButton);
    EXPECT_EQ(dialog->codeText(), QStringLiteral("<CTRL><ALT><RET>"));
    // Ctrl and Alt are still ticked here, but going back to the empty key box leaves no key for
    // them to modify and the code is empty.
    QTest::mouseClick(keyBox(), Qt::LeftButton);
    EXPECT_EQ(dialog->SelectedKey(), frmCmdKeys::kKeyBox);
    EXPECT_EQ(dialog->codeText(), QString());
    EXPECT_EQ(QApplication::focusWidget(), keyBox());
}

TEST_F(CmdKeysTest, TheKeyBoxKeepsTheCharacterJustTypedAndEscapesIt) {
    struct Case {
        const char* before;
        int caret;
        const char* typed;
        const char* key;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"", 0, "<", "<", "<<"},   {"", 0, ">", ">", ">>"},
        {"", 0, " ", " ", "<SP>"}, {"", 0, "%", "%", "%"},
        {"a", 1, "b", "b", "b"},   {"a", 0, "b", "b", "b"}, // typed in front of the old one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + "|" + c.typed);
        open();
        keyBox()->setText(QString::fromLatin1(c.before));
        focus(QStringLiteral("TbKey"));
        // setText() leaves the caret at the end, so it is placed afterwards. With a in the box and
        // the caret at 0, typing b would make ba, and the box must keep b, the new character, and
        // not the last one.
        keyBox()->setCursorPosition(c.caret);
        QTest::keyClicks(keyBox(), QString::fromLatin1(c.typed));
        EXPECT_EQ(keyBox()->text(), QString::fromLatin1(c.key));
        // Brackets mark tags in a pattern, so a literal one is doubled, and a blank becomes <SP>.
        // The box itself goes on showing the plain character.
        EXPECT_EQ(dialog->codeText(), QString::fromLatin1(c.code));
        dialog->close();
    }

    // Emptied, the key box makes no keystroke, whatever modifiers are ticked.
    open();
    QTest::mouseClick(box(1), Qt::LeftButton);
    keyBox()->setText(QStringLiteral("x"));
    EXPECT_EQ(dialog->codeText(), QStringLiteral("<CTRL>x"));
    keyBox()->clear();
    EXPECT_EQ(dialog->codeText(), QString());
}

TEST_F(CmdKeysTest, KeysWithoutARowOrCodeChangeNothing) {
    open();
    focus(QStringLiteral("CmdSend"));
    press(Qt::Key_Return);
    ASSERT_EQ(dialog->codeText(), QStringLiteral("<RET>"));
    EXPECT_EQ(dialog->MinKeyCode(), 8);
    // With codes from 8 to 123, F13 at 124 and the semicolon at 186 lie past the end, and Pause at
    // 19 is inside but has no row.
    EXPECT_EQ(dialog->MaxKeyCode(), 123);
    // Past the largest code, inside the range without a row, and with no code at all.
    for (const Qt::Key key :
         {Qt::Key_F13, Qt::Key_Pause, Qt::Key_LaunchMail, Qt::Key_unknown, Qt::Key_Semicolon}) {
        SCOPED_TRACE(QKeySequence(QKeyCombination(key)).toString().toStdString());
        press(key);
        EXPECT_EQ(dialog->codeText(), QStringLiteral("<RET>"));
        EXPECT_EQ(dialog->SelectedKey(), 1);
        EXPECT_TRUE(keyBox()->text().isEmpty());
    }
}

TEST_F(CmdKeysTest, SendInsertsIntoTheSettingsDialogThatOpenedIt) {
    frmSetup first({}, context);
    // A second dialog is there so that a code sent to the wrong owner would show up in the other
    // one's pattern.
    frmSetup second({}, context);
    for (frmSetup* setup : {&first, &second}) {
        setup->Form_Load();
        setup->patternFrame()->setPattern(QStringLiteral("<RetVal><RET>"));
        setup->show();
        QTest::mouseClick(setup->findChild<QPushButton*>(QStringLiteral("CmdCodes")),
                          Qt::LeftButton);
        ASSERT_NE(setup->commandKeys(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(setup->commandKeys()));
    }
    ASSERT_NE(first.commandKeys(), second.commandKeys());
    frmCmdKeys* keys = second.commandKeys();
    QTest::mouseClick(keys->findChild<QRadioButton*>(QStringLiteral("OptKey(0)")), Qt::LeftButton);
    // The code replaces the selected token.
    second.patternFrame()->textBox()->setSelection(8, 5);
    // <RetVal> takes positions 0 to 7 and <RET> the five from 8, so <Tab> replaces just <RET>.
    QTest::mouseClick(keys->findChild<QPushButton*>(QStringLiteral("CmdSend")), Qt::LeftButton);
    EXPECT_EQ(second.patternFrame()->pattern(), QStringLiteral("<RetVal><Tab>"));
    EXPECT_FALSE(second.IsSaved());
    EXPECT_EQ(first.patternFrame()->pattern(), QStringLiteral("<RetVal><RET>"));
    EXPECT_TRUE(first.IsSaved());

    // An empty code deletes the selection.
    QTest::mouseClick(keys->findChild<QRadioButton*>(QStringLiteral("OptKeyBox")), Qt::LeftButton);
    ASSERT_EQ(keys->codeText(), QString());
    second.patternFrame()->textBox()->setSelection(0, 8);
    QTest::mouseClick(keys->findChild<QPushButton*>(QStringLiteral("CmdSend")), Qt::LeftButton);
    EXPECT_EQ(second.patternFrame()->pattern(), QStringLiteral("<Tab>"));
    EXPECT_EQ(first.patternFrame()->pattern(), QStringLiteral("<RetVal><RET>"));
}

TEST_F(CmdKeysTest, ClosedAndOpenedAgainTheSameObjectStartsAfresh) {
    frmSetup setup({}, context);
    setup.Form_Load();
    setup.show();
    auto* codes = setup.findChild<QPushButton*>(QStringLiteral("CmdCodes"));
    QTest::mouseClick(codes, Qt::LeftButton);
    // A QPointer turns null if the object is deleted, so the comparison after reopening cannot be
    // met by a stale address.
    QPointer<frmCmdKeys> keys = setup.commandKeys();
    ASSERT_TRUE(keys);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(keys.data()));
    keys->findChild<QCheckBox*>(QStringLiteral("ChCmd(1)"))->click();
    keys->findChild<QRadioButton*>(QStringLiteral("OptKey(2)"))->click();
    ASSERT_EQ(keys->codeText(), QStringLiteral("<CTRL><ESC>"));
    QTest::mouseClick(keys->findChild<QPushButton*>(QStringLiteral("CancelButton")),
                      Qt::LeftButton);
    EXPECT_FALSE(keys->isVisible());
    // Closing unloads the dialog but keeps the object, and the next show then clears the old pick
    // and modifiers.
    EXPECT_FALSE(keys->isLoaded());

    QTest::mouseClick(codes, Qt::LeftButton);
    EXPECT_EQ(setup.commandKeys(), keys.data());
    EXPECT_TRUE(keys->isVisible());
    EXPECT_EQ(keys->codeText(), QString());
    EXPECT_EQ(keys->SelectedKey(), frmCmdKeys::kKeyBox);
    EXPECT_FALSE(keys->findChild<QCheckBox*>(QStringLiteral("ChCmd(1)"))->isChecked());
    EXPECT_TRUE(keys->findChild<QRadioButton*>(QStringLiteral("OptKeyBox"))->isChecked());
}

TEST_F(CmdKeysTest, WithoutTheKeyTableOneWarningAndTheKeyBoxStillWorks) {
    for (const bool fileMissing : {true, false}) {
        SCOPED_TRACE(fileMissing ? "no file" : "no table");
        TempProgramFolder fresh;
        const QString keysFile = fresh.filePath(QStringLiteral("CmdKeys.mdb"));
        if (fileMissing) {
            ASSERT_TRUE(QFile::remove(keysFile));
        } else {
            Database db = Database::open(keysFile);
            db.execute(QStringLiteral("DROP TABLE Keys"));
            db.close();
        }
        // open() would otherwise reuse the dialog of the round before, which has already read its
        // keys.
        dialog.reset();
        // The prompter keeps the messages of both rounds, so the check counts from here.
        const auto before = prompts.shown().size();
        prompts.expectMessage(QStringLiteral("CmdKeys"), PromptAnswer::Ok);
        open();
        EXPECT_EQ(prompts.shown().size(), before + 1);
        EXPECT_EQ(visibleOptions(), 0);
        focus(QStringLiteral("CmdSend"));
        // These keys have virtual-key codes, but without rows there is nothing to pick. A
        // character needs no row, so Ctrl with Q still gives a code.
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Escape, Qt::Key_F1}) {
            press(key);
        }
        EXPECT_EQ(dialog->codeText(), QString());
        press(Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(dialog->codeText(), QStringLiteral("<CTRL>q"));
        EXPECT_EQ(prompts.shown().size(), before + 1);
        // Nothing was made in place of a missing file.
        EXPECT_EQ(QFile::exists(keysFile), !fileMissing);
    }
}

TEST_F(CmdKeysTest, OddKeyTablesShowTheirRowsAndPickNoWrongKey) {
    struct Case {
        const char* what;
        std::vector<const char*> sql;
        // The delivered table has 27 rows, Index 0 to 26, and the expected counts follow from
        // that: one row added gives 28, one deleted gives 26.
        int visible;
        Qt::Key key;
        const char* code; // after pressing the key on Send
    };
    // The duplicate cases rebuild the table under a plain definition with no key, so that a second
    // row with Index 1 can be inserted; both rows must stay reachable. The five rows added last
    // make 32, of which 30 are shown: F15 at Index 29 is the thirtieth and can be picked, F17 at
    // Index 31 is left out.
    const std::vector<Case> cases = {
        {"twelve rows", {"DELETE FROM Keys WHERE [Index] >= 12"}, 12, Qt::Key_F1, ""},
        {"duplicate Index",
         {"ALTER TABLE Keys RENAME TO KeysOld",
          "CREATE TABLE Keys ([Index] LONG, Name TEXT(50), ToolTip TEXT(255), Value TEXT(50), "
          "Ascii INTEGER)",
          "INSERT INTO Keys SELECT * FROM KeysOld",
          "INSERT INTO Keys ([Index], Name, ToolTip, Value, Ascii) "
          "VALUES (1, 'Brk', 'Break', '<BREAK>', 19)"},
         28,
         Qt::Key_Pause,
         "<BREAK>"},
        {"duplicate Index, the first row",
         {"ALTER TABLE Keys RENAME TO KeysOld",
          "CREATE TABLE Keys ([Index] LONG, Name TEXT(50), ToolTip TEXT(255), Value TEXT(50), "
          "Ascii INTEGER)",
          "INSERT INTO Keys SELECT * FROM KeysOld",
          "INSERT INTO Keys ([Index], Name, ToolTip, Value, Ascii) "
          "VALUES (1, 'Brk', 'Break', '<BREAK>', 19)"},
         28,
         Qt::Key_Return,
         "<RET>"},
        {"missing Index",
         {"UPDATE Keys SET [Index] = NULL WHERE Name = 'Esc'"},
         27,
         Qt::Key_Escape,
         "<ESC>"},
        {"a gap", {"DELETE FROM Keys WHERE [Index] = 3"}, 26, Qt::Key_F2, "<F2>"},
        {"more than thirty rows, the thirtieth",
         {"INSERT INTO Keys ([Index], Name, ToolTip, Value, Ascii) VALUES "
          "(27, 'F13', '', '<F13>', 124), (28, 'F14', '', '<F14>', 125), "
          "(29, 'F15', '', '<F15>', 126), (30, 'F16', '', '<F16>', 127), "
          "(31, 'F17', '', '<F17>', 128)"},
         30,
         Qt::Key_F15,
         "<F15>"},
        {"more than thirty rows, one left out",
         {"INSERT INTO Keys ([Index], Name, ToolTip, Value, Ascii) VALUES "
          "(27, 'F13', '', '<F13>', 124), (28, 'F14', '', '<F14>', 125), "
          "(29, 'F15', '', '<F15>', 126), (30, 'F16', '', '<F16>', 127), "
          "(31, 'F17', '', '<F17>', 128)"},
         30,
         Qt::Key_F17,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempProgramFolder fresh; // the delivered table again
        dialog.reset();
        for (const char* statement : c.sql) {
            Database db = Database::open(fresh.filePath(QStringLiteral("CmdKeys.mdb")));
            db.execute(QString::fromLatin1(statement));
            db.close();
        }
        open();
        EXPECT_EQ(visibleOptions(), c.visible);
        focus(QStringLiteral("CmdSend"));
        press(c.key);
        EXPECT_EQ(dialog->codeText(), QString::fromLatin1(c.code));
        // A key that picks nothing leaves kKeyBox, which has no numbered OptKey control to look
        // up.
        if (dialog->SelectedKey() != frmCmdKeys::kKeyBox) {
            // The option chosen is the one that shows the key's row.
            EXPECT_TRUE(option(dialog->SelectedKey())->isVisibleTo(dialog.get()));
            EXPECT_TRUE(option(dialog->SelectedKey())->isChecked());
        }
        // An odd table is no reason for a warning, unlike a missing one.
        EXPECT_TRUE(prompts.shown().empty());
    }
}

} // namespace

// The return pattern editor: its token table, the token-wise caret, the insert buttons
// and the named patterns stored at once in tblAppendStr.
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"

#include "scan/SharedDatabaseQuestion.h"
#include "store/Database.h"
#include "store/PatternStore.h"
#include "store/SettingsStore.h"
#include "ui/common/AppContext.h"
#include "ui/settings/PatternFrame.h"
#include "ui/settings/PatternTextBox.h"
#include "ui/settings/TokenTable.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the return pattern editor from its token table up to the frame the user sees. A pattern
// is split into tokens, namely tags, doubled brackets and single characters, and the caret moves
// and the selection snaps by those units. The fixture drives a PatternFrame by its buttons, counts
// edits through onChanged and reads named patterns straight from dbscan.mdb, which shows that they
// are stored at once and not with the dialog. Tests that depend on the keyboard focus use a second
// fixture that also shows and activates the frame.
struct TokenCase {
    const char* text;
    std::vector<int> entries;
};

TEST(TokenTableTest, SplitsTagsEscapesAndSingleCharacters) {
    // The entries are the start of each token, then the length of the text, then -1. In the first
    // case <RetVal> starts at 0, << at 8, x at 10 and >> at 11, and the text ends at 13. A single
    // > that closes nothing is a token of its own.
    const std::vector<TokenCase> cases = {
        {"<RetVal><<x>>", {0, 8, 10, 11, 13, -1}},
        {"", {0, -1}},
        {"<RetVal><ab", {0, 8, 11, -1}}, // an unclosed tag runs to the end
        {">a", {0, 1, 2, -1}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.text);
        TokenTable t;
        t.build(QString::fromUtf8(c.text));
        EXPECT_EQ(t.entries(), c.entries);
    }
    TokenTable t;
    t.build(QStringLiteral("<RetVal>x"));
    // Token numbers start at 1. Positions 0 to 7 lie in <RetVal>, 8 is x, and the end of the text
    // at 9 counts as one past the last token.
    EXPECT_EQ(t.TokenIndexAt(0), 1);
    EXPECT_EQ(t.TokenIndexAt(3), 1);
    EXPECT_EQ(t.TokenIndexAt(8), 2);
    EXPECT_EQ(t.TokenIndexAt(9), 3);
    TokenTable longText;
    longText.build(QString(400, u'a')); // longer than the editor lets a pattern grow
    EXPECT_EQ(longText.entries().size(), 402u);
}

class PatternEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.hasDeliveredDatabases());
        // Only edits made through the frame are to raise this; setPattern() leaves the count
        // alone, which the tests rely on.
        frame.onChanged = [this] { ++changes; };
    }
    PatternTextBox* box() { return frame.textBox(); }
    void click(const char* name) {
        QTest::mouseClick(frame.findChild<QPushButton*>(QString::fromUtf8(name)), Qt::LeftButton);
    }
    QComboBox* names() { return frame.findChild<QComboBox*>(QStringLiteral("CmbNames")); }
    QString storedString(const QString& name) {
        Database db = Database::open(folder.filePath(QStringLiteral("dbscan.mdb")));
        // The quote in a name is doubled for the SQL text, so It's is looked up as It''s.
        Recordset rs = db.openRecordset(
            QStringLiteral("SELECT String FROM tblAppendStr WHERE Name = '") +
            QString(name).replace(u'\'', QStringLiteral("''")) + QStringLiteral("'"));
        // A missing row gets a text of its own, so it cannot be taken for a row with an empty
        // string.
        return rs.atEOF() ? QStringLiteral("(none)") : rs.value(0).toString();
    }

    TempProgramFolder folder;
    ScriptedPrompter prompts;
    AppContext context{SettingsStore::instance(), prompts};
    PatternFrame frame{context};
    int changes = 0;
};

TEST_F(PatternEditorTest, TheCaretMovesByWholeTokens) {
    frame.setPattern(QStringLiteral("<RetVal>x"));
    box()->setCursorPosition(3);
    box()->snapSelectionToTokens();
    // Position 3 lies inside <RetVal>, so the selection grows to the whole tag from 0 to 8.
    EXPECT_EQ(box()->selectionStart(), 0);
    EXPECT_EQ(box()->selectedText(), QStringLiteral("<RetVal>"));
    box()->setCursorPosition(0);
    // The stops are 0, 8 and 9. A step at either end stays where it is.
    const std::vector<std::pair<Qt::Key, int>> steps = {{Qt::Key_Right, 8}, {Qt::Key_Right, 9},
                                                        {Qt::Key_Right, 9}, {Qt::Key_Left, 8},
                                                        {Qt::Key_Left, 0},  {Qt::Key_Left, 0}};
    for (const auto& [key, at] : steps) {
        QTest::keyClick(box(), key);
        EXPECT_EQ(box()->cursorPosition(), at);
    }
}

TEST_F(PatternEditorTest, ClearRemovesTheSelectedTokenOrEverything) {
    frame.setPattern(QStringLiteral("<RetVal>x"));
    box()->setSelection(0, 8);
    click("CmdClear");
    EXPECT_EQ(frame.pattern(), QStringLiteral("x"));
    click("CmdClear");
    EXPECT_EQ(frame.pattern(), QString());
    click("CmdClear");
    EXPECT_EQ(changes, 2); // clearing an empty text is no change
}

TEST_F(PatternEditorTest, AddThisEscapesBracketsAndBlanks) {
    auto* add = frame.findChild<QLineEdit*>(QStringLiteral("TxtAdd"));
    add->setText(QStringLiteral("a b<c"));
    click("CmdAddText");
    // The bracket is doubled so that it is not read as the start of a tag.
    EXPECT_EQ(frame.pattern(), QStringLiteral("a<SP>b<<c"));
    add->setText(QStringLiteral(">"));
    click("CmdAddText");
    EXPECT_EQ(frame.pattern(), QStringLiteral("a<SP>b<<c>>"));
    EXPECT_TRUE(add->text().isEmpty());
    EXPECT_EQ(changes, 2);
}

TEST_F(PatternEditorTest, AnInsertionPastTheLimitIsRefusedAndChangesNothing) {
    frame.setPattern(QString(245, u'a'));
    prompts.expectMessage(QStringLiteral("at most 249"), PromptAnswer::Ok);
    // 245 characters and the eight of <RetVal> make 253, over the limit of 249. Nothing is cut to
    // fit: the insertion is refused as a whole.
    EXPECT_FALSE(frame.AddCmdChar(QStringLiteral("<RetVal>")));
    EXPECT_EQ(frame.pattern(), QString(245, u'a'));
    EXPECT_EQ(changes, 0);
}

TEST_F(PatternEditorTest, NamedPatternsWithQuotesAndBarsAreStoredReplacedAndRemoved) {
    const QString name = QStringLiteral("It's a|b; c");
    frame.setPattern(QStringLiteral("<Tab>"));
    names()->setEditText(name);
    click("Cmdaddtolist");
    // A pattern without <RetVal> gets it put in front when it is added, both in the table and in
    // the editor.
    EXPECT_EQ(storedString(name), QStringLiteral("<RetVal><Tab>"));
    EXPECT_EQ(frame.pattern(), QStringLiteral("<RetVal><Tab>"));

    frame.setPattern(QStringLiteral("<RET>"));
    names()->setEditText(name);
    prompts.expectMessage(name + QStringLiteral(" Already Exists Do You Want to Replace It?"),
                          PromptAnswer::No);
    click("Cmdaddtolist");
    EXPECT_EQ(storedString(name), QStringLiteral("<RetVal><Tab>"));
    // The prefix stays in the editor even when the answer is No; just the stored row is left
    // alone.
    EXPECT_EQ(frame.pattern(), QStringLiteral("<RetVal><RET>"));

    names()->setEditText(name);
    prompts.expectMessage(QStringLiteral("Already Exists"), PromptAnswer::Yes);
    click("Cmdaddtolist");
    EXPECT_EQ(storedString(name), QStringLiteral("<RetVal><RET>"));

    // Removing asks first, No being the default; No keeps the pattern.
    for (const PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Yes}) {
        names()->setEditText(name);
        prompts.expectMessage(QStringLiteral("Do you want to remove the pattern \"") + name +
                                  QStringLiteral("\""),
                              answer);
        click("CmdRemove");
        EXPECT_EQ(prompts.shown().back().buttons, PromptButtons::YesNoDefaultNo);
        EXPECT_EQ(storedString(name), answer == PromptAnswer::Yes
                                          ? QStringLiteral("(none)")
                                          : QStringLiteral("<RetVal><RET>"));
    }
    EXPECT_EQ(changes, 0); // the list is not the dialog's unsaved state
}

// Each bar of a name becomes a join in the SQL text that looks the name up; a thousand of
// them (in a list whose Name field has no length limit) must still be stored, listed,
// chosen and removed.
TEST_F(PatternEditorTest, ANameOfAThousandBarsIsStoredChosenAndRemoved) {
    {
        // The block ends the database object's life before the frame opens the same file.
        Database db = Database::open(folder.filePath(QStringLiteral("dbscan.mdb")));
        db.execute(QStringLiteral("DROP TABLE tblAppendStr"));
        db.execute(QStringLiteral("CREATE TABLE tblAppendStr (Name TEXT COLLATE NOCASE, "
                                  "String TEXT(255) COLLATE NOCASE, Use INTEGER)"));
    }
    const QString name(1000, u'|');
    frame.setPattern(QStringLiteral("<Tab>"));
    names()->setEditText(name);
    click("Cmdaddtolist");
    EXPECT_EQ(storedString(name), QStringLiteral("<RetVal><Tab>"));
    EXPECT_GE(names()->findText(name), 0);

    QString chosen;
    EXPECT_TRUE(PatternStore(DatabasePath())
                    .selectStoredPattern(
                        name, [&](const QString& string, const QString&) { chosen = string; }));
    EXPECT_EQ(chosen, QStringLiteral("<RetVal><Tab>"));
    // The pattern just chosen counts as recent, and being alone in the new table it is the whole
    // recent list.
    EXPECT_EQ(PatternStore(DatabasePath()).recentPatternNames(), QStringList{name});

    names()->setEditText(name);
    prompts.expectMessage(QStringLiteral("Do you want to remove the pattern \"") + name +
                              QStringLiteral("\""),
                          PromptAnswer::Yes);
    click("CmdRemove");
    EXPECT_EQ(storedString(name), QStringLiteral("(none)"));
    // The question about removing was the sole message, so none of the steps before raised an
    // error prompt.
    EXPECT_EQ(prompts.shown().size(), 1u);
}

// The frame as the user meets it: a shown, active window in which a click on a button
// takes the keyboard focus from the pattern text.
class ShownPatternEditorTest : public PatternEditorTest {
protected:
    void SetUp() override {
        PatternEditorTest::SetUp();
        frame.show();
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    }
    // The user clicks into the pattern text and leaves this selection (or caret) there.
    void select(int start, int length) {
        // A real click gives the text the focus first, so that the button pressed later has a
        // focus to take away.
        QTest::mouseClick(box(), Qt::LeftButton);
        ASSERT_TRUE(box()->hasFocus());
        if (length == 0) {
            box()->setCursorPosition(start);
        } else {
            box()->setSelection(start, length);
        }
    }
};

TEST_F(ShownPatternEditorTest, TheButtonsActOnTheSelectionLeftInThePatternText) {
    struct Case {
        const char* button;
        const char* typed; // into "Add This >" first, which takes the focus too
        int start;
        int length;
        const char* result;
    };
    // In the second case <Tab> at 0 to 4 is selected and <RetVal> replaces it. In the third the
    // caret stands at 5 with nothing selected, so <RetVal> goes in between the two tags. In the
    // last one ab replaces <RET>.
    const std::vector<Case> cases = {
        {"CmdClear", "", 8, 5, "<RetVal>x"},
        {"CmdAddRetVal", "", 0, 5, "<RetVal><RET>x"},
        {"CmdAddRetVal", "", 5, 0, "<Tab><RetVal><RET>x"},
        {"CmdAddText", "ab", 5, 5, "<Tab>abx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        frame.setPattern(c.start == 8 ? QStringLiteral("<RetVal><Tab>x")
                                      : QStringLiteral("<Tab><RET>x"));
        select(c.start, c.length);
        if (*c.typed != '\0') {
            auto* add = frame.findChild<QLineEdit*>(QStringLiteral("TxtAdd"));
            QTest::mouseClick(add, Qt::LeftButton);
            ASSERT_TRUE(add->hasFocus());
            QTest::keyClicks(add, QString::fromLatin1(c.typed));
        }
        click(c.button);
        EXPECT_EQ(frame.pattern(), QString::fromLatin1(c.result));
    }
}

TEST_F(ShownPatternEditorTest, ThePatternTextShowsItsCaret) {
    frame.setPattern(QStringLiteral("<RetVal>"));
    select(0, 0);
    // Both images hold the same text, so the caret is what must make them differ.
    const QImage atStart = box()->grab().toImage();
    box()->setCursorPosition(8);
    const QImage atEnd = box()->grab().toImage();
    EXPECT_NE(atStart, atEnd);
}

TEST_F(PatternEditorTest, AnEmptyNameAsksAndCancelStoresNothing) {
    names()->setEditText(QString());
    // No value stands for a cancelled input box.
    prompts.expectInput(std::nullopt, QStringLiteral("Enter Name:"));
    frame.setPattern(QStringLiteral("<Tab>"));
    click("Cmdaddtolist");
    // Cancel ends the step before <RetVal> is put in front, so the text stays as it was.
    EXPECT_EQ(frame.pattern(), QStringLiteral("<Tab>"));
}

TEST_F(PatternEditorTest, ANameLongerThanTheListHoldsIsRefusedWithAMessage) {
    const QString name(300, u'n');
    frame.setPattern(QStringLiteral("<Tab>"));
    names()->setEditText(name);
    prompts.expectMessage(QStringLiteral("at most 255"), PromptAnswer::Ok);
    click("Cmdaddtolist");
    EXPECT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(storedString(name), QStringLiteral("(none)"));
    // A name cut to 255 characters and stored would be found here.
    EXPECT_EQ(storedString(name.left(255)), QStringLiteral("(none)"));
    EXPECT_EQ(frame.pattern(), QStringLiteral("<Tab>"));

    // The same from the input box.
    names()->setEditText(QString());
    // A name from the input box must pass the same length check, as it does not come through the
    // list's edit field.
    prompts.expectInput(name, QStringLiteral("Enter Name:"));
    prompts.expectMessage(QStringLiteral("at most 255"), PromptAnswer::Ok);
    click("Cmdaddtolist");
    EXPECT_EQ(storedString(name), QStringLiteral("(none)"));
    EXPECT_EQ(frame.pattern(), QStringLiteral("<Tab>"));
    EXPECT_EQ(changes, 0);
}

} // namespace

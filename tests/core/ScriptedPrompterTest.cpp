// The test prompter itself: scripted answers, recording, and failing on surprises.
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"
#include "core/ErrorReport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// Drives a scripted prompter through the global prompter(), as program code would. Constructing
// one installs it; expectations are queued, then used up by the dialogs that follow, and every
// dialog shown is recorded. Unmet or wrong expectations surface as non-fatal test failures, which
// the later tests catch and compare by a fragment of their text.
TEST(ScriptedPrompterTest, AnswersInOrderAndRecords) {
    ScriptedPrompter script;
    script.expectMessage("Turn off scanning", PromptAnswer::Yes)
        .expectInput(QStringLiteral("Night"), "Enter Name:")
        .expectInput(std::nullopt)
        .expectOpenFile(QStringLiteral("/tmp/items.iif"))
        .expectSaveFile(std::nullopt);
    Prompter& p = prompter();
    EXPECT_EQ(p.message("Scanning must be stopped.  Turn off scanning and continue?", "T",
                        PromptIcon::Question, PromptButtons::YesNo),
              PromptAnswer::Yes);
    EXPECT_EQ(p.inputBox("Enter Name:", "", "x"), QStringLiteral("Night"));
    // The second input was queued without a prompt text, so it is not tied to one; its nullopt
    // comes back unchanged.
    EXPECT_EQ(p.inputBox("Enter Name:", "", ""), std::nullopt);
    EXPECT_EQ(p.openFileName("Open", "/tmp", "All (*.*)|*.*"), QStringLiteral("/tmp/items.iif"));
    EXPECT_EQ(p.saveFileName("Save", "/tmp", ""), std::nullopt);
    EXPECT_EQ(script.pending(), 0u);
    // All kinds of dialog share one record in the order shown: the message is 0, the inputs 1 and
    // 2, the open dialog 3 and the save dialog 4.
    ASSERT_EQ(script.shown().size(), 5u);
    EXPECT_EQ(script.shown()[0].icon, PromptIcon::Question);
    EXPECT_EQ(script.shown()[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(script.shown()[1].defaultText, QStringLiteral("x"));
    EXPECT_EQ(script.shown()[3].filter, QStringLiteral("All (*.*)|*.*"));
}

TEST(ScriptedPrompterTest, ReportedErrorsAreRecorded) {
    TempProgramFolder folder;
    ScriptedPrompter script;
    // A fragment is enough to match: the full text also holds a line break and "Overflow".
    script.expectMessage("Error # 6", PromptAnswer::Ok);
    EXPECT_FALSE(runHandler([] { throw AppError(ErrNo::kOverflow, "Overflow"); }));
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0].text, QStringLiteral("Error # 6\r\nOverflow"));
    EXPECT_EQ(script.shown()[0].title, QStringLiteral("Velmora Translator"));
    EXPECT_EQ(script.shown()[0].icon, PromptIcon::Critical);
}

// Surprises fail the test that meets them; the program gets the safe answer.
TEST(ScriptedPrompterTest, SurprisesFailTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedPrompter s;
            EXPECT_EQ(
                prompter().message("Delete all?", "", PromptIcon::Question, PromptButtons::YesNo),
                PromptAnswer::No);
        },
        "unexpected message box: \"Delete all?\"");
    // The macro accepts exactly one failure. The mismatch leaves "Saved" queued, so it is shown
    // afterwards; otherwise its absence would be reported as a second failure when s is destroyed.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedPrompter s;
            s.expectMessage("Saved", PromptAnswer::Ok);
            EXPECT_EQ(prompter().message("Lost Connection", "", PromptIcon::None,
                                         PromptButtons::RetryCancel),
                      PromptAnswer::Cancel);
            s.message("Saved", "", PromptIcon::None, PromptButtons::Ok);
        },
        "expected message box \"Saved\"");
    // Retry is not among the Yes and No buttons, so No is returned instead. The expectation still
    // counts as used, or a second failure would follow.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedPrompter s;
            s.expectMessage("Sure?", PromptAnswer::Retry);
            EXPECT_EQ(prompter().message("Sure?", "", PromptIcon::None, PromptButtons::YesNo),
                      PromptAnswer::No);
        },
        "not a button");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedPrompter s;
            EXPECT_EQ(prompter().openFileName("Open", "", ""), std::nullopt);
        },
        "unexpected open file dialog");
    // The failure comes from the destructor, so s has to go out of scope inside the macro's block
    // to be caught.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedPrompter s;
            s.expectMessage("Done!", PromptAnswer::Ok);
        },
        "\"Done!\" was never shown");
}

TEST(ScriptedPrompterTest, InstallsAndRestores) {
    ScriptedPrompter outer;
    {
        ScriptedPrompter inner;
        EXPECT_EQ(&prompter(), &inner);
    }
    // Leaving the block destroyed inner, which put the previously installed prompter back.
    EXPECT_EQ(&prompter(), &outer);
}

} // namespace

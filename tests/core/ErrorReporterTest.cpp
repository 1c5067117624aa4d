// Where handler failures are shown: the reporter made last, under the title its settings
// hold at the moment of the failure, and the one before it back once it goes.
#include "ScriptedPrompter.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"

#include <gtest/gtest.h>

namespace {

void fail() {
    throw AppError(ErrNo::kOverflow, QStringLiteral("Overflow"));
}

TEST(ErrorReporterTest, TheLatestReporterShowsUnderItsSettingsTitleAndTheOneBeforeComesBack) {
    ScriptedPrompter outer;
    AppSettingsRecord settings;
    settings.AppTitle = QStringLiteral("First");
    {
        ScriptedPrompter inner;
        const ErrorReporter reporter(inner, settings);
        inner.expectMessage(QStringLiteral("Error # 6\r\nOverflow"), PromptAnswer::Ok);
        inner.expectMessage(QStringLiteral("Error # 6\r\nOverflow"), PromptAnswer::Ok);
        EXPECT_FALSE(runHandler(fail));
        settings.AppTitle = QStringLiteral("Second");
        reportError(AppError(ErrNo::kOverflow, QStringLiteral("Overflow")));
        ASSERT_EQ(inner.shown().size(), 2u);
        EXPECT_EQ(inner.shown()[0].title, QStringLiteral("First"));
        EXPECT_EQ(inner.shown()[1].title, QStringLiteral("Second"));
        EXPECT_EQ(inner.shown()[0].icon, PromptIcon::Critical);
        EXPECT_EQ(inner.shown()[0].buttons, PromptButtons::Ok);
        EXPECT_TRUE(outer.shown().empty());
    }
    outer.expectMessage(QStringLiteral("Error # 6"), PromptAnswer::Ok);
    EXPECT_FALSE(runHandler(fail));
    ASSERT_EQ(outer.shown().size(), 1u);
    EXPECT_EQ(outer.shown()[0].title, appSettings().AppTitle);
}

} // namespace

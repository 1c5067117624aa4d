// Opening a feature window from a menu: the question comes before the window is made, and
// the window made belongs to the menu's window until it closes.
#include "ui/common/FeatureWindows.h"
#include "EventWait.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

class FeatureWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { FeatureWindows::clearAll(); }
    void TearDown() override { FeatureWindows::clearAll(); }

    // Registers a maker for the translation table that counts its calls and makes a
    // window unless told that it cannot.
    void registerMaker(bool canMake) {
        FeatureWindows::registerWindow(
            FeatureWindow::TranslationTable,
            [this, canMake](WindowRequester) -> std::unique_ptr<QWidget> {
                ++makes;
                return canMake ? std::make_unique<QWidget>() : nullptr;
            });
    }

    QWidget* open(QWidget& owner, bool allowed) {
        return FeatureWindows::open(
            FeatureWindow::TranslationTable, WindowRequester::MainMenu, owner,
            [this, allowed] {
                ++questions;
                return allowed;
            },
            [this] { ++preparations; });
    }

    int makes = 0;
    int questions = 0;
    int preparations = 0;
};

TEST_F(FeatureWindowsTest, NothingIsMadeUnlessTheQuestionAllowsIt) {
    struct Case {
        const char* what;
        bool registered;
        bool canMake;
        bool allowed;
        int questions;
        int makes;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"not in this build", false, true, true, 0, 0, false},
        {"scanning may not stop", true, true, false, 1, 0, false},
        {"the window cannot be made", true, false, true, 1, 1, false},
        {"opened", true, true, true, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FeatureWindows::clearAll();
        makes = questions = preparations = 0;
        if (c.registered) {
            registerMaker(c.canMake);
        }
        QWidget owner;
        QWidget* window = open(owner, c.allowed);
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(makes, c.makes);
        EXPECT_EQ(preparations, c.shown ? 1 : 0);
        EXPECT_EQ(window != nullptr, c.shown);
        EXPECT_EQ(owner.findChildren<QWidget*>().size(), c.shown ? 1 : 0);
        if (window) {
            EXPECT_TRUE(window->isVisible());
        }
    }
}

TEST_F(FeatureWindowsTest, TheWindowIsItsOwnAndGoesWhenItClosesOrWithItsOwner) {
    registerMaker(true);
    auto owner = std::make_unique<QWidget>();

    QPointer<QWidget> closed = open(*owner, true);
    ASSERT_FALSE(closed.isNull());
    // Not a control inside the hidden menu window: a window that shows on its own.
    EXPECT_TRUE(closed->isWindow());
    EXPECT_FALSE(owner->isVisible());
    EXPECT_TRUE(closed->isVisible());
    closed->close();
    EXPECT_TRUE(waitUntil([&] { return closed.isNull(); }));

    QPointer<QWidget> left = open(*owner, true);
    ASSERT_FALSE(left.isNull());
    owner.reset();
    EXPECT_TRUE(left.isNull());
}

} // namespace

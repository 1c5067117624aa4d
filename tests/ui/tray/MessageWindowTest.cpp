// The timed message window: its size rules in twips, the time-out and clicks.
#include "ui/common/frmMessage.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Shows real frmMessage windows and checks them from outside: sizes through the twips accessors
// and the child widgets, lifetime through a QPointer. With WA_DeleteOnClose set, a closed window
// deletes itself, so a null pointer stands for "closed", while a living but invisible window
// stands for "hidden". That deletion runs from the event loop, so the tests wait before they look.
TEST(MessageWindowTest, MakesRoomForTheLines) {
    struct Case {
        std::int16_t lines;
        double labelHeight;
        double windowHeight;
    };
    // 8.25 points x 30 twips per point and line; the window grows only when the label
    // needs more than its height less 400.
    const std::vector<Case> cases = {{1, 247.5, 735}, {2, 495, 895}, {4, 990, 1390}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        frmMessage w;
        EXPECT_EQ(w.findChild<QLabel*>("lbMessage")->text(), "Enter Message Here");
        w.SetMessageText(QStringLiteral("Connecting to QuickBooks\r\nGetting Custom Field Names"),
                         c.lines);
        EXPECT_DOUBLE_EQ(w.labelHeightTwips(), c.labelHeight);
        EXPECT_DOUBLE_EQ(w.heightTwips(), c.windowHeight);
        EXPECT_DOUBLE_EQ(w.widthTwips(), 3675);
        // The label is centred vertically: with two lines (895 - 495) / 2 = 200 twips stay free
        // above it, with one line (735 - 247.5) / 2 = 243.75.
        EXPECT_DOUBLE_EQ(w.labelTopTwips(), (c.windowHeight - c.labelHeight) / 2);
        // Pixels from twips at the screen's logical resolution.
        const double dpi = w.dpi();
        EXPECT_EQ(w.height(), frmMessage::twipsToPixels(c.windowHeight, dpi));
        EXPECT_EQ(w.width(), frmMessage::twipsToPixels(3675, dpi));
        const auto* shape = w.findChild<QWidget*>("Shape1");
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->height(), frmMessage::twipsToPixels(c.windowHeight - 20, dpi));
        const auto* label = w.findChild<QLabel*>("lbMessage");
        EXPECT_EQ(label->y(), frmMessage::twipsToPixels((c.windowHeight - c.labelHeight) / 2, dpi));
        EXPECT_EQ(label->height(), frmMessage::twipsToPixels(c.labelHeight, dpi));
    }
    EXPECT_EQ(frmMessage::twipsToPixels(1440, 96), 96);
    // At 96 dpi a pixel is 1440 / 96 = 15 twips, so 735 / 15 = 49.
    EXPECT_EQ(frmMessage::twipsToPixels(735, 96), 49);
}

TEST(MessageWindowTest, ClosesItselfAfterItsTicks) {
    auto* w = new frmMessage;
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<frmMessage> alive(w);
    w->SetTimeOut(3);
    w->show();
    EXPECT_TRUE(w->timerEnabled());
    // Three ticks must outlast these 150 ms; the wait below then allows up to 3 seconds more.
    QTest::qWait(150);
    EXPECT_FALSE(alive.isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 3000));
}

TEST(MessageWindowTest, AClickHidesWithoutATimeOutAndClosesWithOne) {
    for (bool timed : {false, true}) {
        SCOPED_TRACE(timed);
        auto* w = new frmMessage;
        w->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<frmMessage> alive(w);
        if (timed) {
            // Long enough that the click, not the time-out, is what closes the window.
            w->SetTimeOut(1000);
        }
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        // On the label: it counts as the window.
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QTest::qWait(20);
        if (timed) {
            EXPECT_TRUE(alive.isNull());
        } else {
            // Stops the test here if the window is gone, because the lines below use w directly.
            ASSERT_FALSE(alive.isNull());
            EXPECT_FALSE(w->isVisible());
            w->close(); // the caller closes it
            QTest::qWait(20);
            EXPECT_TRUE(alive.isNull());
        }
    }
}

} // namespace

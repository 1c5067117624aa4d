// The hourglass pointer comes back on every way out of a scope.
#include "ui/common/BusyCursorGuard.h"

#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

bool busy() {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c && c->shape() == Qt::WaitCursor;
}

TEST(BusyCursorGuardTest, RestoredOnEveryPath) {
    ASSERT_FALSE(busy());
    {
        BusyCursorGuard outer;
        EXPECT_TRUE(busy());
        {
            BusyCursorGuard inner;
            EXPECT_TRUE(busy());
        }
        EXPECT_TRUE(busy()); // the outer guard still holds it
    }
    EXPECT_FALSE(busy());

    EXPECT_THROW(
        {
            BusyCursorGuard guard;
            throw std::runtime_error("failure in a long operation");
        },
        std::runtime_error);
    EXPECT_FALSE(busy());

    BusyCursorGuard early;
    early.restore();
    EXPECT_FALSE(busy());
    early.restore(); // a second restore must not pop someone else's pointer
    BusyCursorGuard other;
    early.restore();
    EXPECT_TRUE(busy());
}

} // namespace

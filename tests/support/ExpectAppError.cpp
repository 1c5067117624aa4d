// Checking that code fails with an AppError.
#include "ExpectAppError.h"

#include <gtest/gtest.h>

// Each failure is reported with a non-fatal macro, as the fatal ones cannot be used in a function
// that returns a value. The test therefore goes on, and its later comparisons see ErrNo::kNone
// instead of the number they expect.
AppError expectAppError(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        EXPECT_FALSE(e.description.isEmpty()) << "error " << e.number << " has no description";
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "expected an AppError, got: " << e.what();
        return AppError(ErrNo::kNone, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ADD_FAILURE() << "expected an AppError, got an unknown exception";
        return AppError(ErrNo::kNone, QStringLiteral("unknown exception"));
    }
    ADD_FAILURE() << "expected an AppError, nothing was thrown";
    return AppError(ErrNo::kNone, QStringLiteral("nothing was thrown"));
}

// Long work on the pool, watched from the test's thread as a window watches it.
#include "core/WorkRunner.h"
#include "core/AppError.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

// Runs the event loop until the runner has delivered its completion.
void runUntilIdle(WorkRunner& runner) {
    QElapsedTimer clock;
    clock.start();
    // Work that never ends fails the test after 20000 ms instead of hanging the run. Events are
    // processed in slices of at most 20 ms, so the condition is looked at again between them.
    while (runner.isRunning() && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // A failed ASSERT leaves only this helper; the calling test still goes on to its own checks.
    ASSERT_FALSE(runner.isRunning()) << "the work did not end";
}

TEST(WorkRunnerTest, DeliversProgressAndResultOnItsOwnThread) {
    WorkRunner runner;
    std::vector<int> values;
    QStringList texts;
    // Without a context object the lambda runs on whichever thread emits the signal, so these
    // unlocked containers rely on delivery on the test's thread.
    QObject::connect(&runner, &WorkRunner::progressValueChanged,
                     [&values](int v) { values.push_back(v); });
    QObject::connect(&runner, &WorkRunner::progressTextChanged,
                     [&texts](const QString& t) { texts << t; });
    std::optional<int> result;
    bool doneOnCallerThread = false;
    int finishedSignals = 0;
    QObject::connect(&runner, &WorkRunner::finished, [&finishedSignals] { ++finishedSignals; });
    const bool started = runner.start<int>(
        [](QPromise<int>& p) {
            p.setProgressRange(0, 3);
            for (int i = 1; i <= 3; ++i) {
                p.setProgressValueAndText(i, QStringLiteral("step %1").arg(i));
            }
            p.addResult(42);
        },
        [&](QFuture<int> f) {
            doneOnCallerThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            result = f.result();
        });
    ASSERT_TRUE(started);
    // Holds even if the pool has already finished the work: the runner counts as running until the
    // event loop delivers the completion.
    EXPECT_TRUE(runner.isRunning());
    runUntilIdle(runner);
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(doneOnCallerThread);
    EXPECT_EQ(finishedSignals, 1);
    // back() needs a non-empty list. How many reports arrive is left open; only the last, 3 of 3,
    // must come through.
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 3);
    EXPECT_EQ(texts.back(), QStringLiteral("step 3"));
}

TEST(WorkRunnerTest, RefusesASecondStartWhileWorkRuns) {
    WorkRunner runner;
    std::atomic<bool> release{false};
    int secondRan = 0;
    ASSERT_TRUE(runner.start<void>(
        [&release](QPromise<void>&) {
            // Keeps the first work alive, so the second start is certain to meet a busy runner.
            while (!release.load()) {
                std::this_thread::yield();
            }
        },
        {}));
    EXPECT_FALSE(runner.start<void>([&secondRan](QPromise<void>&) { ++secondRan; }, {}));
    // Must come before the wait, or the first work would spin until the time limit.
    release = true;
    runUntilIdle(runner);
    // Still 0 after the first work ended: the refused work was dropped, not queued.
    EXPECT_EQ(secondRan, 0);
    // Once it has ended, work starts again.
    EXPECT_TRUE(runner.start<void>([&secondRan](QPromise<void>&) { ++secondRan; }, {}));
    runUntilIdle(runner);
    EXPECT_EQ(secondRan, 1);
}

TEST(WorkRunnerTest, AFailureOfTheWorkReachesTheCompletion) {
    WorkRunner runner;
    std::optional<int> number;
    runner.start<int>(
        [](QPromise<int>&) { throw AppError(3044, QStringLiteral("not a valid path")); },
        [&number](QFuture<int> f) {
            try {
                // Rethrows here what the work threw on the pool thread; without an exception
                // number stays empty and the comparison with 3044 fails.
                f.waitForFinished();
                (void)f.results();
            } catch (const AppError& e) {
                number = e.number;
            }
        });
    runUntilIdle(runner);
    EXPECT_EQ(number, 3044);
}

TEST(WorkRunnerTest, CancelIsSeenByTheWorkAndReported) {
    WorkRunner runner;
    std::atomic<bool> running{false};
    std::atomic<bool> sawCancel{false};
    // Empty until the completion runs, so a missing completion differs from one that reports
    // false.
    std::optional<bool> canceled;
    runner.start<void>(
        [&](QPromise<void>& p) {
            running = true;
            while (!p.isCanceled()) {
                std::this_thread::yield();
            }
            sawCancel = true;
        },
        [&canceled](QFuture<void> f) { canceled = f.isCanceled(); });
    // Work canceled before the pool picks it up may never enter its body, and sawCancel would stay
    // false.
    while (!running.load()) {
        std::this_thread::yield();
    }
    runner.cancel();
    runUntilIdle(runner);
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(canceled, true);
}

TEST(WorkRunnerTest, GoingAwayCancelsAndWaitsWithoutCompletion) {
    std::atomic<bool> ended{false};
    bool completed = false;
    {
        WorkRunner runner;
        runner.start<void>(
            [&ended](QPromise<void>& p) {
                while (!p.isCanceled()) {
                    std::this_thread::yield();
                }
                ended = true;
            },
            [&completed](QFuture<void>) { completed = true; });
    }
    // True right after the block only if the destructor both canceled the work and waited for it.
    EXPECT_TRUE(ended.load());
    // Gives a completion still in the queue its chance to run before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed);
}

} // namespace

// Long work (imports, previews, counts, maintenance, QuickBooks reads) off the window's
// thread, in one way: the work is a function that takes a QPromise<T>& (its progress range,
// value and text, whether it was cancelled, its result) and runs on a thread pool; a
// WorkRunner on the window's thread watches it, passes its progress on as signals, hands the
// finished future to the caller's completion, and refuses a second start while work runs.
// Qt Core only, so that widget-free controllers can own one.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

template <class T>
using LongWork = std::function<void(QPromise<T>&)>;

namespace work_detail {

// Runs the work on `pool` once `future` is being watched; a failure the work throws is
// stored in the future (result() and waitForFinished() rethrow it).
template <class T>
void startOnPool(QThreadPool& pool, const std::shared_ptr<QPromise<T>>& promise, LongWork<T> work) {
    pool.start([promise, work = std::move(work)]() mutable {
        try {
            work(*promise);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
}

} // namespace work_detail

class WorkRunner : public QObject {
    Q_OBJECT
public:
    explicit WorkRunner(QObject* parent = nullptr);
    // Cancels running work and waits for it: the work's connections and files are let go
    // before the window that started it.
    ~WorkRunner() override;

    // Starts `work` unless other work runs (then false, and nothing is started). When it
    // has ended, `done` runs on this object's thread with its future: isCanceled() when it
    // was cancelled, else its result, or its failure rethrown by result() or
    // waitForFinished().
    template <class T>
    bool start(LongWork<T> work, std::function<void(QFuture<T>)> done) {
        if (isRunning()) {
            return false;
        }
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        m_done = [future, done = std::move(done)] {
            if (done) {
                done(future);
            }
        };
        watch(QFuture<void>(future));
        work_detail::startOnPool<T>(m_pool, promise, std::move(work));
        return true;
    }

    bool isRunning() const { return m_running; }
    // Asks the running work to stop: it sees isCanceled() and ends at its next check.
    void cancel();
    // Cancels the running work and waits until it has ended; its completion does not run.
    void cancelAndWait();
    // Waits until the running work has ended and its completion has run (tests, and work
    // that may not be left half done when its window goes).
    void waitForFinished();

Q_SIGNALS:
    void started();
    void progressRangeChanged(int minimum, int maximum);
    void progressValueChanged(int value);
    void progressTextChanged(const QString& text);
    // After the completion ran.
    void finished();

private:
    void watch(const QFuture<void>& future);
    void ended();

    QThreadPool m_pool;
    QFutureWatcher<void> m_watcher;
    std::function<void()> m_done;
    bool m_running = false;
};

// Watching long work from the window's thread.
#include "core/WorkRunner.h"

WorkRunner::WorkRunner(QObject* parent) : QObject(parent) {
    // One piece of work at a time, on a thread of its own: work that waits on a locked
    // database never holds up another runner's work.
    m_pool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcherBase::progressRangeChanged, this,
            &WorkRunner::progressRangeChanged);
    connect(&m_watcher, &QFutureWatcherBase::progressValueChanged, this,
            &WorkRunner::progressValueChanged);
    connect(&m_watcher, &QFutureWatcherBase::progressTextChanged, this,
            &WorkRunner::progressTextChanged);
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &WorkRunner::ended);
}

WorkRunner::~WorkRunner() {
    cancelAndWait();
}

void WorkRunner::watch(const QFuture<void>& future) {
    m_running = true;
    m_watcher.setFuture(future);
    Q_EMIT started();
}

void WorkRunner::cancel() {
    if (m_running) {
        m_watcher.cancel();
    }
}

void WorkRunner::cancelAndWait() {
    if (!m_running) {
        return;
    }
    m_done = nullptr;
    m_watcher.cancel();
    m_pool.waitForDone();
    m_running = false;
    // Forgets the ended work's signals still on their way.
    m_watcher.setFuture(QFuture<void>());
}

void WorkRunner::waitForFinished() {
    if (!m_running) {
        return;
    }
    m_pool.waitForDone();
    m_watcher.waitForFinished();
    // The watcher's finished signal is queued to this thread; run the completion now.
    ended();
}

void WorkRunner::ended() {
    if (!m_running) {
        return;
    }
    m_running = false;
    std::function<void()> done = std::move(m_done);
    m_done = nullptr;
    if (done) {
        done();
    }
    Q_EMIT finished();
}

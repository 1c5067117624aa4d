// Long work on a thread of its own, with progress and a stop request.
#include "mapping/BackgroundWork.h"

#include "core/ErrorReport.h"

#include <QMutexLocker>
#include <QThread>

// Runs one job at a time on its own thread and brings progress and outcome back to the owner's
// thread. The job writes its latest state under a mutex, and a timer polls it and emits a signal
// when it changed. Stop requests go the other way through an atomic flag that update reports as
// false, so a job ends early only by heeding it. Once the thread ends, a queued call joins it and
// emits the outcome.
bool WorkProgress::update(qint64 value, qint64 maximum, const QString& step) {
    const QMutexLocker lock(&m_mutex);
    m_state.value = value;
    m_state.maximum = maximum;
    if (!step.isEmpty()) {
        m_state.step = step;
    }
    m_changed = true;
    return !m_stop.load();
}

bool WorkProgress::update(const QString& step) {
    const QMutexLocker lock(&m_mutex);
    m_state.step = step;
    m_changed = true;
    return !m_stop.load();
}

BackgroundWork::BackgroundWork(QObject* parent) : QObject(parent) {
    m_poll.setInterval(kProgressIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &BackgroundWork::deliverProgress);
}

BackgroundWork::~BackgroundWork() {
    stopAndWait();
}

void BackgroundWork::stopAndWait() {
    if (m_thread) {
        m_progress->m_stop = true;
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        m_poll.stop();
    }
}

bool BackgroundWork::start(Job job) {
    if (m_thread) {
        return false;
    }
    m_failure.reset();
    m_threadFailure.reset();
    m_outcome = Outcome::Done;
    // A fresh object for each job, so an earlier stop request or progress does not carry over.
    m_progress = std::make_unique<WorkProgress>();
    WorkProgress* progress = m_progress.get();
    m_thread = QThread::create([this, progress, job = std::move(job)] {
        try {
            m_outcome = job(*progress) ? Outcome::Done : Outcome::Stopped;
        } catch (...) {
            m_threadFailure = currentErrorAsAppError();
            m_outcome = Outcome::Failed;
        }
    });
    // Delivered on this object's thread once the work has ended.
    connect(m_thread, &QThread::finished, this, &BackgroundWork::threadEnded, Qt::QueuedConnection);
    m_poll.start();
    m_thread->start();
    return true;
}

void BackgroundWork::requestStop() {
    if (m_thread) {
        m_progress->m_stop = true;
    }
}

bool BackgroundWork::stopRequested() const {
    return m_thread && m_progress->stopRequested();
}

// Intermediate reports are dropped: values 1, 2 and 3 set between two ticks give one signal with
// 3.
void BackgroundWork::deliverProgress() {
    if (!m_progress) {
        return;
    }
    WorkProgressState state;
    {
        const QMutexLocker lock(&m_progress->m_mutex);
        if (!m_progress->m_changed) {
            return;
        }
        m_progress->m_changed = false;
        state = m_progress->m_state;
    }
    // Emitted after the lock is released, so slow slots do not hold up the job's next update.
    Q_EMIT progressed(state);
}

void BackgroundWork::threadEnded() {
    // stopAndWait may have deleted the thread while this call was queued.
    if (!m_thread) {
        return;
    }
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_poll.stop();
    // The timer has stopped, so a report made since its last tick would otherwise be lost.
    deliverProgress();
    m_failure = m_threadFailure;
    const Outcome outcome = m_outcome;
    // m_thread is already null, so a slot may start the next job from here.
    Q_EMIT finished(outcome);
}

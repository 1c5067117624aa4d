// Long work of the mapping windows (an import, a preview build) on a thread of its own, so
// that the window stays responsive and its Cancel button works while the work runs. The
// work opens its own database connections on that thread and reports progress through a
// WorkProgress; the window sees the latest progress a few times a second and learns the
// outcome on its own thread. One piece of work at a time.
#pragma once

#include "core/AppError.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;

struct WorkProgressState {
    qint64 value = 0;
    qint64 maximum = 0;
    QString step; // the text for the progress label; empty keeps the last one
};

// Handed to the work. Thread-safe.
class WorkProgress {
public:
    // Records the latest progress; false once a stop was requested.
    bool update(qint64 value, qint64 maximum, const QString& step = QString());
    bool update(const QString& step);
    bool stopRequested() const { return m_stop.load(); }

private:
    friend class BackgroundWork;
    mutable QMutex m_mutex;
    WorkProgressState m_state;
    bool m_changed = false;
    std::atomic<bool> m_stop{false};
};

class BackgroundWork : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Done, Stopped, Failed };
    // The work returns true when it ran to its end, false when it stopped on request
    // (having undone what it did); it throws on a failure.
    using Job = std::function<bool(WorkProgress&)>;

    explicit BackgroundWork(QObject* parent = nullptr);
    // Stops the work and waits for it: the work's connections are gone before the window.
    ~BackgroundWork() override;

    // Starts the work; false (and nothing started) while other work runs.
    bool start(Job job);
    bool isRunning() const { return m_thread != nullptr; }
    // Asks the running work to stop; it ends at its next progress report.
    void requestStop();
    // Asks the running work to stop and waits until it has ended (no outcome is delivered).
    void stopAndWait();
    bool stopRequested() const;

    // The failure of the last work that failed.
    const std::optional<AppError>& failure() const { return m_failure; }

    // How often the window is shown the progress while work runs.
    static constexpr int kProgressIntervalMs = 50;

Q_SIGNALS:
    void progressed(const WorkProgressState& state);
    void finished(BackgroundWork::Outcome outcome);

private:
    void deliverProgress();
    void threadEnded();

    QThread* m_thread = nullptr;
    std::unique_ptr<WorkProgress> m_progress;
    QTimer m_poll;
    std::optional<AppError> m_failure;
    // Written by the work's thread before it ends, read after it has ended.
    Outcome m_outcome = Outcome::Done;
    std::optional<AppError> m_threadFailure;
};

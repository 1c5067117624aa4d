// Counting the translation table on a WorkRunner.
#include "ui/table/TranslationTableCounts.h"

#include "core/AppError.h"
#include "core/ErrorReport.h"

// Runs a count on the worker and hands its result to the signal, or drops it when nobody waits any
// more. A request made during a run cancels that run and is parked in m_next; the completion
// handler launches it.
TranslationTableCounts::TranslationTableCounts(QObject* parent) : QObject(parent) {}

void TranslationTableCounts::start(const QString& path) {
    m_pending = true;
    if (m_runner.isRunning()) {
        m_runner.cancel();
        // Only the latest path is kept: with A running, a request for B and then C leaves just C.
        m_next = path;
        return;
    }
    launch(path);
}

void TranslationTableCounts::cancel() {
    m_pending = false;
    m_next.reset();
    m_runner.cancel();
}

void TranslationTableCounts::wait() {
    while (m_pending && m_runner.isRunning()) {
        m_runner.waitForFinished();
    }
}

void TranslationTableCounts::launch(const QString& path) {
    m_runner.start<Result>(
        [path](QPromise<Result>& promise) {
            if (promise.isCanceled()) {
                return;
            }
            Result result;
            try {
                result.extent = TranslationTableReader::readExtent(path);
            } catch (...) {
                result.error = errorMessageText(currentErrorAsAppError());
            }
            promise.addResult(std::move(result));
        },
        [this](const QFuture<Result>& future) {
            // Tested before the cancelled state, since the run that made way for m_next was itself
            // cancelled.
            if (m_next) {
                const QString next = *std::exchange(m_next, std::nullopt);
                launch(next);
                return;
            }
            if (!m_pending || future.isCanceled() || future.resultCount() == 0) {
                return;
            }
            m_pending = false;
            Q_EMIT counted(future.result());
        });
}

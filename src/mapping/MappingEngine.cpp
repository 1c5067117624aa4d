// The mapping windows' calls into the import engine.
#include "mapping/MappingEngine.h"

#include "core/AppError.h"
#include "import/ImportDriver.h"
#include "import/SourceFormats.h"

#include <QMutexLocker>

#include <limits>

// Connects the import engine's progress callbacks and stop handling to a job on the runner. Each
// engine report goes through WorkProgress into the ProgressRecord, and then the promise's value is
// raised so that the watcher comes to take it. The answer returned to the engine is false once the
// future is cancelled, and stoppable() turns the interrupt that follows into a plain false result.
// The mutex covers each access to the record, as the job and the watcher use it from different
// threads.
void ProgressRecord::record(qint64 value, qint64 maximum, const QString& step) {
    const QMutexLocker lock(&m_mutex);
    m_state.value = value;
    m_state.maximum = maximum;
    if (!step.isEmpty()) {
        m_state.step = step;
    }
    m_changed = true;
}

void ProgressRecord::recordStep(const QString& step) {
    // Leaves value and maximum alone: only the label changes.
    const QMutexLocker lock(&m_mutex);
    m_state.step = step;
    m_changed = true;
}

std::optional<WorkProgressState> ProgressRecord::take() {
    const QMutexLocker lock(&m_mutex);
    if (!m_changed) {
        return std::nullopt;
    }
    // Only the mark is cleared. The state stays, so the next take repeats the last step text if no
    // new one came.
    m_changed = false;
    return m_state;
}

bool WorkProgress::update(qint64 value, qint64 maximum, const QString& step) {
    // Recorded before the nudge, so the watcher finds this state when it is told.
    m_record.record(value, maximum, step);
    nudge();
    return !stopRequested();
}

bool WorkProgress::update(const QString& step) {
    m_record.recordStep(step);
    nudge();
    return !stopRequested();
}

void WorkProgress::nudge() {
    // Without a range the value is any rising number: the count of updates.
    if (m_updates < std::numeric_limits<int>::max()) {
        // Counting stops at the largest int, because going past it would be signed overflow.
        ++m_updates;
    }
    m_promise.setProgressValue(m_updates);
}

namespace {

ProgressCallback callbackFor(WorkProgress& progress) {
    // Holds a reference, so the callback must not outlive the job's WorkProgress.
    return [&progress](const ImportProgress& p) {
        return progress.update(p.position, p.maximum, p.label);
    };
}

// The reader of the request's file, from the registry of source formats.
std::unique_ptr<ItemReader> readerFor(const ImportRequest& r) {
    std::unique_ptr<ItemReader> reader =
        makeSourceReader(r.kind, SourceRequest{.path = r.source,
                                               .accounting = r.accounting,
                                               .scanField = r.scanField,
                                               .returnField = r.returnField,
                                               .accsysPath = r.accsysPath,
                                               .columns = r.columns});
    // A kind without a reader ends the job as a failure that names the kind.
    if (!reader) {
        throw AppError(ErrNo::kInvalidOperation,
                       QStringLiteral("There is no import for source kind %1.").arg(r.kind));
    }
    return reader;
}

// Runs engine work; a stop the user asked for is an outcome, not a failure.
template <typename Work>
bool stoppable(WorkProgress& progress, Work work) {
    try {
        work();
        return true;
    } catch (const AppError& e) {
        // Both conditions are needed: an interrupt that nobody requested is passed on as a
        // failure. Work that completes before noticing a stop returns true.
        if (e.number == ErrNo::kUserInterrupt && progress.stopRequested()) {
            return false;
        }
        throw;
    }
}

} // namespace

bool runImport(const ImportRequest& r, WorkProgress& progress, ImportResult& counts) {
    const ImportTarget target{
        .databasePath = r.dataPath, .accsysPath = r.accsysPath, .sharedDatabase = r.shared};
    return stoppable(progress, [&] {
        const std::unique_ptr<ItemReader> reader = readerFor(r);
        // Assigned only when the import returns, so a stopped or failed one leaves the counts as
        // they were.
        counts = importItems(*reader, target, callbackFor(progress));
    });
}

bool buildPreview(const ImportRequest& r, WorkProgress& progress) {
    return stoppable(progress, [&] {
        const std::unique_ptr<ItemReader> reader = readerFor(r);
        previewItems(*reader, r.localPath, callbackFor(progress));
    });
}

bool fetchQuickBooksNames(const QuickBooksWork& work, QuickBooksNames& result) {
    // The names are filled in through the reference, while the returned text, if any, becomes the
    // failure. There is no stop check, so the result is always true.
    result.failure = work.reader->GetCustomFieldNames(work.link, work.appName, result.names);
    return true;
}

bool readQuickBooks(const QuickBooksWork& work, const QbReadRequest& request,
                    WorkProgress& progress, QbReadResult& result) {
    return stoppable(progress, [&] {
        // A failure status comes back inside the result without an exception, so true here does
        // not yet mean that items were stored.
        result = work.reader->ReadQuickBooksItems(work.link, work.appName, request,
                                                  callbackFor(progress));
    });
}

QString countsText(const ImportResult& c) {
    return importCountsText(c);
}

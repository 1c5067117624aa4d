// The progress window of the maintenance commands and the runner their steps run on.
#include "maintenance/ProgressWork.h"

#include "core/AppError.h"
#include "core/ErrorNumbers.h"
#include "ui/common/WorkProgressWindow.h"

// Runs maintenance steps on the runner behind a busy pointer and a modal window, then passes their
// failure, or null, to `then`. A run requested during another starts nothing and gets its error
// through its own `then`. Step reports travel through the promise as progress range, value and
// text.
ProgressWork::ProgressWork(QWidget* owner) : m_owner(owner) {}

ProgressWork::~ProgressWork() {
    abandon();
    delete m_window;
}

void ProgressWork::abandon() {
    m_runner.cancelAndWait();
    // The end handler that normally clears the pointer and hides the window does not run after a
    // cancel, so both happen here.
    m_busy.reset();
    if (m_window) {
        m_window->hide();
    }
}

void ProgressWork::run(const QString& caption, MaintenanceSteps work, AfterSteps then) {
    if (m_runner.isRunning()) {
        then(std::make_exception_ptr(
            AppError(ErrNo::kDatabaseLocked,
                     QStringLiteral("The database maintenance is already running."))));
        return;
    }
    m_busy.emplace();
    if (m_owner && m_owner->isVisible()) {
        m_owner->repaint();
    }
    // The previous window may still be waiting for its deleteLater; if it is already gone, the
    // QPointer is null and this does nothing.
    delete m_window;
    WorkProgressWindow::Names names;
    names.window = QStringLiteral("frmMaintenanceProgress");
    m_window = new WorkProgressWindow(m_runner, m_owner, caption, false, names);
    m_window->setWindowModality(Qt::ApplicationModal);
    m_runner.start<void>(
        [work = std::move(work)](QPromise<void>& promise) {
            work([&promise](const QString& step, int done, int total) {
                promise.setProgressRange(0, total);
                promise.setProgressValueAndText(done, step);
            });
        },
        [this, then = std::move(then)](const QFuture<void>& future) {
            std::exception_ptr failure;
            try {
                // Waiting on the finished future rethrows what the steps threw; the copy is needed
                // because `future` is const.
                QFuture<void>(future).waitForFinished();
            } catch (...) {
                failure = std::current_exception();
            }
            if (m_window) {
                m_window->hide();
                m_window->deleteLater();
            }
            m_busy.reset();
            then(failure);
        });
}

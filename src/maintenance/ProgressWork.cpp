// The progress window of the maintenance commands and the thread their steps run on.
#include "maintenance/ProgressWork.h"

#include "ui/common/BusyCursorGuard.h"

#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>

#include <exception>
#include <thread>

ProgressWork::ProgressWork(QWidget* owner) : m_owner(owner) {}

void ProgressWork::run(const QString& caption, const std::function<void(const StepReport&)>& work) {
    BusyCursorGuard busy;
    if (m_owner && m_owner->isVisible()) {
        m_owner->repaint();
    }
    QProgressDialog progress(m_owner);
    progress.setObjectName(QStringLiteral("frmMaintenanceProgress"));
    // Titled by the work, so that it is never taken for one of the program's message boxes.
    progress.setWindowTitle(caption);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setCancelButton(nullptr);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setMinimumWidth(360);
    auto* label = new QLabel(caption + QStringLiteral("..."), &progress);
    label->setObjectName(QStringLiteral("lblProgress"));
    progress.setLabel(label);
    auto* bar = new QProgressBar(&progress);
    bar->setObjectName(QStringLiteral("ProgressBar1"));
    bar->setAccessibleName(caption);
    progress.setBar(bar);
    progress.setRange(0, 1);
    progress.setValue(0);
    progress.show();

    QEventLoop loop;
    std::exception_ptr failure;
    const StepReport report = [&progress](const QString& step, int done, int total) {
        QMetaObject::invokeMethod(
            &progress,
            [&progress, step, done, total] {
                progress.setLabelText(step);
                progress.setRange(0, total);
                progress.setValue(done);
            },
            Qt::QueuedConnection);
    };
    std::thread worker([&] {
        try {
            work(report);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // Step reports still queued for the window die with it.
    progress.hide();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

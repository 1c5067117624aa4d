// The progress window of long work.
#include "ui/common/WorkProgressWindow.h"

#include "core/WorkRunner.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

// Shows the state of a WorkRunner by listening to its signals; after construction nobody has to
// call the window. The start signal resets and shows it through workStarted, the progress signals
// go to the bar and the label, and the finish signal hides it. The same window can therefore serve
// several runs of one runner.
WorkProgressWindow::WorkProgressWindow(WorkRunner& runner, QWidget* owner, const QString& caption,
                                       bool cancellable, const Names& names)
    : QProgressDialog(owner), m_caption(caption) {
    setObjectName(names.window);
    // Titled by the work, so that it is never taken for one of the program's message boxes.
    setWindowTitle(caption);
    setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    // With these two on, QProgressDialog would reset and hide itself when the bar reaches its
    // maximum, although the work may still be running. Only the finish signal should end the
    // display.
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    setMinimumWidth(360);
    auto* label = new QLabel(this);
    label->setObjectName(names.label);
    setLabel(label);
    auto* bar = new QProgressBar(this);
    bar->setObjectName(names.bar);
    bar->setAccessibleName(caption);
    setBar(bar);
    if (cancellable) {
        auto* cancel = new QPushButton(tr("&Cancel"), this);
        cancel->setObjectName(QStringLiteral("cmdCancel"));
        cancel->setAccessibleName(QStringLiteral("Cancel"));
        setCancelButton(cancel);
        connect(this, &QProgressDialog::canceled, &runner, &WorkRunner::cancel);
    } else {
        setCancelButton(nullptr);
    }
    hide();
    connect(&runner, &WorkRunner::started, this, &WorkProgressWindow::workStarted);
    connect(&runner, &WorkRunner::progressRangeChanged, this, &QProgressDialog::setRange);
    connect(&runner, &WorkRunner::progressValueChanged, this, &QProgressDialog::setValue);
    connect(&runner, &WorkRunner::progressTextChanged, this, [this](const QString& text) {
        // A step without text leaves the previous label standing.
        if (!text.isEmpty()) {
            setLabelText(text);
        }
    });
    connect(&runner, &WorkRunner::finished, this, &QWidget::hide);
    // A runner already at work sent its start signal before the connection above existed, so the
    // reset and the showing are made up for here.
    if (runner.isRunning()) {
        workStarted();
    }
}

void WorkProgressWindow::workStarted() {
    setLabelText(m_caption + QStringLiteral("..."));
    // Clears what an earlier run left in the bar. The range 0 to 1 shows an empty bar, where 0 to
    // 0 would make Qt draw a busy indicator.
    setRange(0, 1);
    setValue(0);
    show();
}

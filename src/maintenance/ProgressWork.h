// Long maintenance steps as the user sees them: the busy pointer and a progress window
// naming the step, while the steps run on a thread of their own so that the windows stay
// responsive. The progress window is modal, so nothing else can be started meanwhile.
#pragma once

#include "maintenance/MaintenanceWork.h"

#include <QPointer>
#include <QWidget>

class ProgressWork : public MaintenanceWork {
public:
    // `owner` (the main window) owns the progress window and is repainted before the work.
    explicit ProgressWork(QWidget* owner);

    void run(const QString& caption, const std::function<void(const StepReport&)>& work) override;

private:
    QPointer<QWidget> m_owner;
};

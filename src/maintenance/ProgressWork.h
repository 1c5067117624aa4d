// Long maintenance steps as the user sees them: the busy pointer and a progress window
// naming the step, while the steps run on a WorkRunner so that the windows stay responsive.
// The progress window is modal, so nothing else can be started meanwhile; it has no Cancel,
// as the steps cannot stop part way.
#pragma once

#include "core/WorkRunner.h"
#include "maintenance/MaintenanceWork.h"
#include "ui/common/BusyCursorGuard.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class WorkProgressWindow;

class ProgressWork : public MaintenanceWork {
public:
    // `owner` (the main window) owns the progress window and is repainted before the work.
    explicit ProgressWork(QWidget* owner);
    // Waits for running steps to end; what would have followed them does not run.
    ~ProgressWork() override;

    void run(const QString& caption, MaintenanceSteps work, AfterSteps then) override;
    // Waits for running steps to end; what would have followed them does not run.
    void abandon();

    bool isRunning() const { return m_runner.isRunning(); }

private:
    QPointer<QWidget> m_owner;
    WorkRunner m_runner;
    QPointer<WorkProgressWindow> m_window;
    std::optional<BusyCursorGuard> m_busy;
};

// How the long steps of a maintenance command run. The program shows the busy pointer and
// a progress window and runs the steps on a WorkRunner, so that its windows stay responsive
// (ProgressWork); tests run the steps where they stand (DirectWork). Either way the command
// goes on in `then`, on the thread that started the steps.
#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

// Tells the progress window which step runs now: its label and how many of `total`
// steps are done.
using StepReport = std::function<void(const QString& step, int done, int total)>;
using MaintenanceSteps = std::function<void(const StepReport&)>;
// Runs after the steps: `failure` is what they threw, null when they ended normally.
using AfterSteps = std::function<void(std::exception_ptr failure)>;

class MaintenanceWork {
public:
    virtual ~MaintenanceWork() = default;
    // Runs `work` to its end, then `then` with its failure. `caption` names the whole work.
    // The work may run on another thread: it must not touch windows or the prompter. The
    // steps cannot stop part way.
    virtual void run(const QString& caption, MaintenanceSteps work, AfterSteps then) = 0;
};

// Runs the work on the calling thread and keeps the captions and steps it was told.
class DirectWork : public MaintenanceWork {
public:
    void run(const QString& caption, MaintenanceSteps work, AfterSteps then) override;

    QStringList captions;
    QStringList steps;
};

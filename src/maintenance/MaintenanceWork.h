// How the long steps of a maintenance command run. The program shows the busy pointer and
// a progress window and keeps its windows responsive meanwhile (ProgressWork); tests run
// the steps where they stand (DirectWork).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Tells the progress window which step runs now: its label and how many of `total`
// steps are done.
using StepReport = std::function<void(const QString& step, int done, int total)>;

class MaintenanceWork {
public:
    virtual ~MaintenanceWork() = default;
    // Runs `work` to its end and passes its failure on. `caption` names the whole work.
    // The work may run on another thread: it must not touch windows or the prompter.
    virtual void run(const QString& caption,
                     const std::function<void(const StepReport&)>& work) = 0;
};

// Runs the work on the calling thread and keeps the captions and steps it was told.
class DirectWork : public MaintenanceWork {
public:
    void run(const QString& caption, const std::function<void(const StepReport&)>& work) override;

    QStringList captions;
    QStringList steps;
};

// The one progress window of long work: it shows while a WorkRunner's work runs, names the
// step the work reports, fills its bar from the work's progress, and offers Cancel when the
// work can stop part way. Modal to the window that owns it, so that nothing else is started
// meanwhile; the runner itself refuses a second start.
#pragma once

#include <QProgressDialog>
#include <QString>

class QLabel;
class QProgressBar;
class WorkRunner;

class WorkProgressWindow : public QProgressDialog {
    Q_OBJECT
public:
    struct Names {
        QString window = QStringLiteral("frmWorkProgress");
        QString label = QStringLiteral("lblProgress");
        QString bar = QStringLiteral("ProgressBar1");
    };

    // Titled `caption`; the label reads "<caption>..." until the work names its step.
    WorkProgressWindow(WorkRunner& runner, QWidget* owner, const QString& caption, bool cancellable,
                       const Names& names);
    WorkProgressWindow(WorkRunner& runner, QWidget* owner, const QString& caption, bool cancellable)
        : WorkProgressWindow(runner, owner, caption, cancellable, Names{}) {}

private:
    void workStarted();
    QString m_caption;
};

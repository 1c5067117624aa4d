// What the mapping window does, without its widgets: it decides the kind of the named source
// from its name and the accounting system's capabilities, keeps the window's remembered
// choices in the settings store and the user's settings, and runs the long work (an update of
// the translation table, a preview build, QuickBooks' field names) on a WorkRunner, one piece
// at a time. Its state says which work runs; the window renders the state, the progress and
// the outcome this object signals, and forwards the user's actions.
#pragma once

#include "core/WorkRunner.h"
#include "mapping/MapSettings.h"
#include "mapping/MappingEngine.h"
#include "store/SettingsStore.h"
#include "ui/common/AppContext.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class DatabaseUse;

class MapController : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,
        FetchingNames,   // QuickBooks is asked for its custom field names (cannot stop)
        Previewing,      // a preview is being built
        Importing,       // the translation table is being updated
        StoppingPreview, // a stop was asked of the preview build
        StoppingImport,  // a stop was asked of the update
    };
    enum class Outcome { Done, Stopped, Failed };

    explicit MapController(AppContext& context, QObject* parent = nullptr);
    // Stops running work and waits for it: its connections are gone before the window.
    ~MapController() override;

    State state() const { return m_state; }
    // Whether work runs (its outcome may still wait for an open question to go).
    bool isWorking() const { return m_runner.isRunning(); }
    bool isImport() const {
        return m_state == State::Importing || m_state == State::StoppingImport;
    }
    bool isStopping() const {
        return m_state == State::StoppingImport || m_state == State::StoppingPreview;
    }
    // The window closes once the running work has ended.
    bool closesAfterWork() const { return m_closeAfterWork; }

    // The source ------------------------------------------------------------------------
    QString accountingSystem() const;
    static QString accsysPath();
    static QString localPath();
    const QString& appTitle() const;
    Prompter& prompter() const { return m_context.prompter; }
    // The kind of source the text names (SourceKind values); for a company file the
    // QuickBooks link takes the company and the system's capabilities, for any other kind
    // the link forgets its company. Definitions that cannot be read make a source of no kind.
    int decideSource(const QString& text);
    int sourceKind() const { return m_kind; }

    // Remembered choices ----------------------------------------------------------------
    std::optional<SettingsRow> storedRow() const;
    // A field of the stored row (no value when there is no row or no value).
    QVariant storedChoice(std::optional<QString> SettingsRow::*field) const;
    // Update Table: the source as trimmed, the scan choice (a null text: nothing worth
    // remembering) and the return field.
    void storeChoicesOnUpdate(const QString& source, const QString& scanChoice,
                              const QString& returnField);
    // Closing: the source as typed, the scan choice, and whether a delimited file's first
    // line names its columns.
    void storeChoicesOnClose(const QString& source, const QString& scanChoice, bool firstLineNames);

    // Long work -------------------------------------------------------------------------
    // Updates the translation table of the current database from `request`.
    void startImport(ImportRequest request);
    // Builds the preview table from `request`.
    void startPreview(const ImportRequest& request);
    // Reads the named company's items (scan field `choice`) into the translation table or
    // the preview table.
    void startQuickBooksRead(bool update, const QString& choice);
    // The custom field names of the company in the link: answered at once without its
    // file, otherwise asked on the runner under the "Connecting" message.
    void offerQuickBooksNames();
    // Cancel: asks, then stops the import or the preview build.
    void cancelRequested();
    // The window's close box: true when it may close now; otherwise it closes once the
    // running work has ended (after asking to stop an import or a preview build).
    bool closeRequested();

    // The counts of the last update that finished, and the database it wrote.
    const std::optional<ImportResult>& lastCounts() const { return m_lastCounts; }
    const QString& lastDataPath() const { return m_lastDataPath; }

Q_SIGNALS:
    void stateChanged(MapController::State state);
    void progressed(int value, int maximum);
    // The progress label's text while work runs.
    void stepShown(const QString& text);
    // What the work's end leaves in the progress label, and whether the rejected lines of
    // the update can be shown.
    void resultShown(const QString& text, bool visible, bool rejectedLines);
    void closeButtonFocused();
    void namesMessageShown(bool shown);
    void namesArrived(const QStringList& names);
    // The preview table is ready (`built`: false when the build failed, and the preview
    // shows empty).
    void previewReady(bool built);
    // An import or a preview build has ended and its outcome has been shown.
    void workEnded(MapController::Outcome outcome);
    // The window asked to close while work ran, and may close now.
    void closeNow();

private:
    struct WorkEnd;
    using Job = std::function<bool(WorkProgress&, WorkEnd&)>;

    QuickBooksWork quickBooksWork() const;
    void setState(State state);
    void startWork(State state, bool quickBooks, Job job);
    void takeProgress();
    bool askToStop(const QString& question);
    void stop();
    void workFinished(const std::shared_ptr<WorkEnd>& end);
    void finishWork(const WorkEnd& end);
    void finishNames(const WorkEnd& end);
    bool quickBooksRead(const WorkEnd& end);
    void finishImport(Outcome outcome, const ImportResult* counts);
    void finishPreview(Outcome outcome);
    void holdDatabase(const QString& path);

    AppContext& m_context;
    WorkRunner m_runner;
    State m_state = State::Idle;
    int m_kind = SourceKind::kQuickBooks;
    bool m_asking = false; // a question about stopping the work is open
    bool m_closeAfterWork = false;
    std::shared_ptr<WorkEnd> m_pending; // an outcome that waits for the question to go
    std::shared_ptr<ProgressRecord> m_progress;
    QString m_namesFor; // the company the names are asked of
    std::optional<ImportResult> m_lastCounts;
    QString m_lastDataPath;
    std::unique_ptr<DatabaseUse> m_localUse;
    std::unique_ptr<DatabaseUse> m_dataUse; // while an update runs
};

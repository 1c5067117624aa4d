// The mapping windows' long work handed to the import engine (src/import): an update of the
// translation table and a preview build, run on a WorkRunner's pool with the values the
// window collected on its thread, their progress passed to the window and a stop request
// passed back to the engine.
#pragma once

#include "import/ImportEngine.h"
#include "mapping/quickbooks/QuickBooksLink.h"

#include <QMutex>
#include <QPromise>
#include <QString>

#include <optional>

struct WorkProgressState {
    qint64 value = 0;
    qint64 maximum = 0;
    QString step; // the text for the progress label; empty keeps the last one
};

// The latest progress of a piece of work, shared by the work and the one watching it. An
// import's steps start over at zero and name themselves without moving, which a future's own
// progress (a value that only rises, a text only with a new value) cannot carry: the work
// records its state here and moves the future's value on, and the watcher, told by the
// future, takes the latest state.
class ProgressRecord {
public:
    void record(qint64 value, qint64 maximum, const QString& step);
    void recordStep(const QString& step);
    // The state recorded since the last take, if any.
    std::optional<WorkProgressState> take();

private:
    QMutex m_mutex;
    WorkProgressState m_state;
    bool m_changed = false;
};

// What the work holds while it runs: its promise (whether it was cancelled, the nudge to
// its watcher) and the record of its progress.
class WorkProgress {
public:
    WorkProgress(QPromise<void>& promise, ProgressRecord& record)
        : m_promise(promise), m_record(record) {}
    // Records the latest progress; false once a stop was requested.
    bool update(qint64 value, qint64 maximum, const QString& step = QString());
    bool update(const QString& step);
    bool stopRequested() const { return m_promise.isCanceled(); }

private:
    void nudge();
    QPromise<void>& m_promise;
    ProgressRecord& m_record;
    int m_updates = 0;
};

// Everything an import or a preview build needs, collected on the window's thread.
struct ImportRequest {
    int kind = SourceKind::kNone;
    QString source;           // the file, trimmed
    QString scanField;        // IIF: the scan field name
    QString returnField;      // IIF: the return field name
    QString accounting;       // the accounting system
    QString dataPath;         // the database of the translation table (DatabasePath)
    bool shared = false;      // dataPath is the shared database
    QString localPath;        // the local database (tblPreview)
    QString accsysPath;       // accsys.mdb
    DelimitedColumns columns; // tab-delimited, comma-separated: the columns read
};

// Updates the translation table from an IIF or custom file (all or nothing). Returns false
// when it stopped on request; throws on a failure.
bool runImport(const ImportRequest& request, WorkProgress& progress, ImportResult& counts);
// Rebuilds tblPreview of the local database from an IIF or custom file. Returns false when
// it stopped on request; throws on a failure.
bool buildPreview(const ImportRequest& request, WorkProgress& progress);

// QuickBooks work, collected on the window's thread: the reader in use, the link the window
// set and the program's title (the application name QuickBooks shows).
struct QuickBooksWork {
    QuickBooksReader* reader = nullptr;
    QuickBooksLinkRecord link;
    QString appName;
};

// What asking QuickBooks for its custom field names gave.
struct QuickBooksNames {
    QStringList names;              // the places, filled as far as the answer went
    std::optional<QString> failure; // the box for a failure status
};

// Asks for the custom field names; `result` keeps what was found when it throws.
bool fetchQuickBooksNames(const QuickBooksWork& work, QuickBooksNames& result);
// Reads the company's items into the translation table or the preview table. Returns false
// when it stopped on request; throws on a failure; a failure status is in `result`.
bool readQuickBooks(const QuickBooksWork& work, const QbReadRequest& request,
                    WorkProgress& progress, QbReadResult& result);

// "added A, updated U, deleted D, rejected R, excluded E"
QString countsText(const ImportResult& counts);

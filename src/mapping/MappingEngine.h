// The mapping windows' long work handed to the import engine (src/import): an update of the
// translation table and a preview build, run on the work's own thread with the values the
// window collected on its thread, their progress passed to the window and a stop request
// passed back to the engine.
#pragma once

#include "import/ImportEngine.h"
#include "mapping/BackgroundWork.h"
#include "mapping/quickbooks/QuickBooksLink.h"

#include <QString>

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

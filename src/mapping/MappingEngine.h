// The mapping windows' long work handed to the import engine (src/import): an update of the
// translation table and a preview build, run on the work's own thread with the values the
// window collected on its thread, their progress passed to the window and a stop request
// passed back to the engine.
#pragma once

#include "import/ImportEngine.h"
#include "mapping/BackgroundWork.h"

#include <QString>

// Everything an import or a preview build needs, collected on the window's thread.
struct ImportRequest {
    int kind = SourceKind::kNone;
    QString source;      // the file, trimmed
    QString scanField;   // IIF: the scan field name
    QString returnField; // IIF: the return field name
    QString accounting;  // the accounting system
    QString dataPath;    // the database of the translation table (DatabasePath)
    bool shared = false; // dataPath is the shared database
    QString localPath;   // the local database (tblPreview)
    QString accsysPath;  // accsys.mdb
};

// Updates the translation table from an IIF or custom file (all or nothing). Returns false
// when it stopped on request; throws on a failure.
bool runImport(const ImportRequest& request, WorkProgress& progress, ImportResult& counts);
// Rebuilds tblPreview of the local database from an IIF or custom file. Returns false when
// it stopped on request; throws on a failure.
bool buildPreview(const ImportRequest& request, WorkProgress& progress);

// "added A, updated U, deleted D, rejected R"
QString countsText(const ImportResult& counts);

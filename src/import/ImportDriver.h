// The one import driver: it reads any item source (ItemReader.h) into the translation table
// or into the preview, and owns what every kind shares: the database connection and its one
// transaction, the progress steps, cancellation and the counts.
//
// The import writes through the engine's import writer (ImportWriter.h), so that a server
// receives every kind of source as one COPY stream. Any failure (a source that cannot be
// read, a locked or full database, a line the engine refuses, a cancellation) rolls
// everything back, leaves tblScanReturn and tblImportErrors as they were, and is thrown as
// an AppError. A call that returns has committed its work.
#pragma once

#include "import/ImportEngine.h"
#include "import/ItemReader.h"

// Updates tblScanReturn of the target from a source: tblImportErrors is emptied first and
// then holds the source's rejected lines, one row per reason.
ImportResult importItems(ItemReader& reader, const ImportTarget& target,
                         const ProgressCallback& progress = {});

// Rebuilds tblPreview of the local database from a source, exactly as importItems would read
// it: one row for every record that writes an entry (PrevScan, PrevReturn, Unit 1), in the
// import's order, and after them one row for every record the import would reject or leave
// out (PrevScan its reason, PrevReturn where it is, "line 12", "item 3"; Unit without a
// value). Returns the number of rows. On failure tblPreview is left empty and the AppError
// thrown.
qint64 previewItems(ItemReader& reader, const QString& localDatabasePath,
                    const ProgressCallback& progress = {});

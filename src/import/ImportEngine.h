// The import engine's shared vocabulary and its entry points for files: source kinds, the
// accounting system's field lists, the field extractor, progress and counts, and the IIF and
// custom delimited imports and previews. Each file import or preview is a reader of its kind
// (IifItemReader, DelimitedItemReader; SourceFormats.h finds the reader of a kind) handed to
// the one driver (ImportDriver.h), which the QuickBooks item list goes through too.
//
// Every function reads the source file as a stream (memory does not grow with the file) and
// writes through the store in ONE transaction with prepared statements: any failure (a file
// that cannot be read, a locked or full database, a line the engine refuses, a cancellation)
// rolls everything back, leaves tblScanReturn and tblImportErrors as they were, and is thrown
// as an AppError. A function that returns has committed its work.
//
// The statements live in the store (ImportWriter.h, ImportPreviewStore.h,
// AccountingImportStore.h), which binds names and values as parameters.
#pragma once

#include "store/AccountingImportStore.h"
#include "store/ImportPreviewStore.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// --- Source kinds ---------------------------------------------------------------------------

// The mapping window's FileType: what kind of item source a path names.
namespace SourceKind {
constexpr int kNone = -1;      // no usable source
constexpr int kQuickBooks = 0; // ".qbw": a QuickBooks company file, read through the SDK, or
                               // ".qbxml": a saved company document
constexpr int kIif = 1;        // ".iif": an IIF item export
constexpr int kTab = 2;        // ".txt": a custom tab-delimited file
constexpr int kComma = 3;      // ".csv": a custom comma-separated file
} // namespace SourceKind

// The source kind of `source` for an accounting system, from the registry of source formats
// (SourceFormats.h): its ending in any letter case (".qbw", ".qbxml", ".iif", ".txt", ".csv")
// and the matching flag decide; the text must be longer than the ending. Anything else is
// SourceKind::kNone. Looks at the text only, never at the file.
int sourceKindOf(const QString& source, const AccountingCapabilities& caps);

// The delimiter character of a custom source kind: a tab for kTab, a comma for kComma, a null
// QChar for every other kind.
QChar delimiterOfKind(int kind);

// Whether the file is an IIF item export: an "!INVITEM" header line (the keyword alone or
// followed by a tab) stands among its first 1,000 lines; no further line is read. Throws
// AppError when the file cannot be read.
bool isIifProductExport(const QString& path);

// --- Field names for the mapping window ----------------------------------------------------

// The field choices of an accounting system's items (scanFieldChoices, descriptionFieldChoices,
// returnFieldOf, isFieldOfAccounting, fieldsOfAccounting) are read from accsys.mdb by
// AccountingImportStore.h.

// The values of the first record of a delimited file, read as the imports read it (quoted
// fields may hold delimiters and line breaks): what a custom file's header names its
// columns. Empty for an empty file. Throws AppError when the file cannot be read.
QStringList delimitedColumnNames(const QString& path, QChar delimiter);

// What the column choices of a delimited file offer: with `header`, the names of its first
// record; without, "Column 1" to "Column N" for the N fields of its first record.
QStringList delimitedColumnChoices(const QString& path, QChar delimiter, bool header);

// The 1-based column a choice names among `choices` (delimitedColumnChoices): a column
// number, "Column N", or one of the names (exactly, else without regard to letter case;
// a name repeated means its first column). 0 when it names none of them.
int delimitedColumnOf(const QStringList& choices, const QString& choice);

// --- The field extractor -------------------------------------------------------------------

// The field at the 1-based position of a line whose fields are separated by the character
// with the code `delimiterCode` (9, the tab, for IIF files). Quote-aware: a field in double
// quotes may hold the delimiter; one double quote or apostrophe is removed from each end of
// any field. Position 0, or one past the last field, gives an empty text. The line is
// replaced by itself with leading and trailing spaces removed (position 0 leaves it as it is).
QString GetDelimitedField(QString& line, int position, int delimiterCode);

// --- Progress, results, requests -----------------------------------------------------------

struct ImportProgress {
    qint64 position = 0; // 0 ... maximum
    qint64 maximum = 0;
    QString label; // the step, e.g. "Importing File..." or "Done!"
};

// Called with the progress, throttled (at most about every 1% of the maximum or 100 ms, and
// always when the label changes). Returning false asks the engine to stop: it rolls
// everything back and throws AppError ErrNo::kUserInterrupt. Called on the importing thread.
using ProgressCallback = std::function<bool(const ImportProgress&)>;

// What an import changed in tblScanReturn, and the rows it wrote to tblImportErrors.
struct ImportResult {
    qint64 added = 0;
    qint64 updated = 0;
    qint64 deleted = 0;
    qint64 rejected = 0;
    qint64 excluded = 0; // item lines left out for their kind
};

// The summary of an import: "added A, updated U, deleted D, rejected R, excluded E".
QString importCountsText(const ImportResult& counts);

// The columns of a delimited file the custom import reads (1-based; 0: none), and whether
// its first record names the columns instead of being an item.
struct DelimitedColumns {
    int returnColumn = 1;
    int scanColumn = 2;
    int descriptionColumn = 3;
    bool header = false;
};

// Where an import writes.
struct ImportTarget {
    // The database holding tblScanReturn and tblImportErrors (what DatabasePath answers).
    QString databasePath;
    // accsys.mdb (the IIF import reads its field positions and item-kind exclusions there).
    QString accsysPath;
    // True when databasePath is the shared database: other machines may reach it over the
    // network, so it keeps the rollback journal. A local file on a local disk is switched to
    // write-ahead logging for the import, so that a running lookup never waits for it.
    bool sharedDatabase = false;
    // How long the import waits for another connection's lock before it fails with
    // ErrNo::kDatabaseLocked.
    int busyTimeoutMs = 5000;
};

// What the IIF import and preview read.
struct IifSource {
    QString path;        // the IIF file
    QString accounting;  // the accounting system (selects the tblImport rows)
    QString scanField;   // the scan field (a "cmbItemScan0" Field)
    QString returnField; // the return field (any Field of the system)
};

// --- Imports -------------------------------------------------------------------------------

// The IIF item import. Columns are found by name in the file's own "!INVITEM" header line
// (each applies to the item lines after it until the next; a name repeated in a header
// means its first column); a file without one, or a name its header lacks, uses the
// positions of accsys.mdb. Every "INVITEM" line adds or overwrites the entry of its scan
// code (Unit 1, description cut to 253 characters, " " when empty), except: the component
// lines between a group item (kind GRP) and its "ENDGRP" line, which are not items of their
// own, and item kinds never imported (subtotals, sales tax and sales tax groups, payments,
// and what tblExclude excludes for the system), which are counted as excluded. Lines without
// a scan or return code, and codes longer than their field, become rows of tblImportErrors.
// A value in double quotes at both ends loses them ("" inside is one quote); a lone quote or
// apostrophe at one end is part of the value. Empties tblImportErrors first.
ImportResult ImportIifFile(const IifSource& source, const ImportTarget& target,
                           const ProgressCallback& progress = {});

// The custom delimited import: by default column 1 return, column 2 scan, column 3
// description, read as spreadsheets write them (a field that begins with a double quote may
// hold delimiters, doubled quotes and line breaks; any other field is split at the next
// delimiter and trimmed of spaces), cut to 160, 100 and 254 characters. Equal return and
// scan delete the entry; both present add or update it (the lookup ignores letter case and
// keeps the stored case); one missing gives an error row, and so does a record whose quote
// is still open at the end of the file ("Quote Not Closed"). With `columns.header` the
// first record names the columns and is not an item. Empties tblImportErrors first.
ImportResult ImportCustomFile(const QString& path, QChar delimiter, const ImportTarget& target,
                              const ProgressCallback& progress = {},
                              const DelimitedColumns& columns = {});

// --- Preview builders (tblPreview of the local database) -----------------------------------

// The previews read a source exactly as its import does. tblPreview then holds, in the
// import's order, one row for every line that writes an entry (PrevScan, PrevReturn, Unit
// 1), and after them one row for every item line the import would reject or leave out:
// PrevScan its reason, PrevReturn where it is ("line 12"; "item 3" in an answer from
// QuickBooks), Unit without a value. Each returns the number of rows. On failure tblPreview
// is left empty and the AppError thrown.

// Rebuilds tblPreview of the local database at `localDatabasePath` from an IIF file.
qint64 LoadIifPreview(const IifSource& source, const QString& localDatabasePath,
                      const QString& accsysPath, const ProgressCallback& progress = {});

// Rebuilds tblPreview from a delimited file.
qint64 LoadDelimitedPreview(const QString& path, QChar delimiter, const QString& localDatabasePath,
                            const ProgressCallback& progress = {},
                            const DelimitedColumns& columns = {});

// The rows of a preview are read with forEachPreviewRow and readPreviewRows
// (ImportPreviewStore.h).

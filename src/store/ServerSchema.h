// Tables of a shared database on a PostgreSQL server: made to the shape of the local
// tables, with a hidden row id, case-blind text (citext) and the PrimaryKey as a unique index
// on the key folded as SQLite's NOCASE folds it.
#pragma once

#include "store/Database.h"

#include <QList>
#include <QString>

// Creates `table` on the server with the given fields in their order; `keyField` (may be
// empty) gets the unique index <table>_PrimaryKey. Text compares without regard to case.
void createServerTable(Database& db, const QString& table, const QList<FieldInfo>& fields,
                       const QString& keyField);

// Turns the PrimaryKey of tblScanReturn, tblManual and tblAppendStr on the server, where it
// indexes the plain field (as tables made by earlier versions do), into the index on the
// folded key, in one transaction (the caller's, when one is open). Rows are kept; fails,
// changing nothing, when two stored keys differ only in the case of A-Z. A login that may
// not change a table leaves its key as it is.
void upgradeServerKeys(Database& db);

// Creates or upgrades tblScanReturn, tblManual, tblAppendStr and tblImportErrors on the
// server from the local database at `localPath`, in one transaction: a missing table is
// made to the local one's shape, an existing one gains the fields it lacks and is never
// emptied. Rows are copied: a row whose key is already on the server replaces it there;
// tblImportErrors (which has no key) is copied only into an empty table, so that running
// this twice does not double it. Fails, changing nothing, with the engine's error, or when a
// local value holds a NUL character, which text on the server cannot hold.
void initSharedServer(const QString& localPath, const QString& uri);

// Tables of a shared database on a PostgreSQL server: made to the shape of the local
// tables, with a hidden row id, case-blind text (citext) and the PrimaryKey as a unique index.
#pragma once

#include "store/Database.h"

#include <QList>
#include <QString>

// Creates `table` on the server with the given fields in their order; `keyField` (may be
// empty) gets the unique index <table>_PrimaryKey. Text compares without regard to case.
void createServerTable(Database& db, const QString& table, const QList<FieldInfo>& fields,
                       const QString& keyField);

// Creates or upgrades tblScanReturn, tblManual, tblAppendStr and tblImportErrors on the
// server from the local database at `localPath`, in one transaction: a missing table is
// made to the local one's shape, an existing one gains the fields it lacks and is never
// emptied. Rows are copied: a row whose key is already on the server replaces it there;
// tblImportErrors (which has no key) is copied only into an empty table, so that running
// this twice does not double it. Fails, changing nothing, with the engine's error.
void initSharedServer(const QString& localPath, const QString& uri);

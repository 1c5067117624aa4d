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

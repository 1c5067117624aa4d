// The accounting systems of accsys.mdb.
#pragma once

#include <QString>
#include <QStringList>

// The names of tblAccounting of the database at `path`, in the table's order. Fails on a
// missing or damaged database, table or field.
QStringList accountingSystemNames(const QString& path);

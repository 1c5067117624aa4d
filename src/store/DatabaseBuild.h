// Building a fresh database file from SQL scripts: the databases delivered beside the
// program, made at build time from the versioned scripts in data/.
#pragma once

#include <QString>
#include <QStringList>

// Runs every statement of every script, in order, in one transaction on a new SQLite file,
// and puts the file at `outPath` only when all of them succeeded (replacing an earlier one);
// a failure leaves an earlier file untouched and no partial one. The connection is set up as
// every connection of the program is (the file's schema is data, never code) and keeps the
// rollback journal, as files that may live on a network share must. A script that ends the
// build's transaction fails. Throws AppError whose description names the script (or the
// output) and, for a statement, the line it stands on.
void buildDatabaseFromScripts(const QString& outPath, const QStringList& scripts);

// Schema helpers and the start-up upgrade of a database: the program creates no tables;
// the only change it makes is adding the field Unit where it is missing and bringing
// stored return patterns up to date.
#pragma once

#include <QString>

class Database;

bool TableExists(const Database& db, const QString& name);
bool FieldExists(const Database& db, const QString& table, const QString& name);
// Appends a field; the size is passed on only for text fields (type 10) above 0.
void AddField(Database& db, const QString& table, const QString& name, int type, int size);
// Adds the double field "Unit" at the end of the table when it has none.
void EnsureUnitField(Database& db, const QString& table);
// Puts "<RetVal>" in front of every stored return pattern that lacks it.
void UpgradePatterns(Database& db);

// The start-up upgrade of the local database: Unit in tblScanReturn, tblImportErrors and
// tblPreview, then the return patterns.
void upgradeLocalDatabase(Database& db);
// The same steps for a shared database (which keeps no tblPreview of its own).
void upgradeSharedDatabase(Database& db);

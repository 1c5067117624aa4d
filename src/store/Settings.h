// Loading the settings record from the local database and choosing the database that
// holds the data tables (local, or shared when sharing is on and reachable).
#pragma once

#include <QString>

class Recordset;
struct AppSettingsRecord;

// The path of the local database dbscan.mdb in the data folder.
QString localDatabasePath();

// Fills AppSettings from the first row of tblSettings of the local database. Changes
// nothing when the table is empty. Fails on a missing database, table or field, or a
// row whose Accounting, Append or a yes/no field holds no value; fields read before the
// failure keep their new values.
void LoadSettings();

// The port number and line settings of a tblSettings row; a field without a value gives
// port 1 and "9600,N,8,1".
void readPortFields(const Recordset& rs, AppSettingsRecord& s);

// The database that holds tblScanReturn, tblManual, tblAppendStr and tblImportErrors.
// While sharing is on and the shared file cannot be reached, asks Retry/Cancel; Cancel
// switches to the local database until the program ends (tblSettings is not changed).
// Fails when the shared file holds an object this program did not create.
QString DatabasePath();
// Whether the shared database at a path is there: a file that exists, or a server (named by
// its postgresql:// URI) that answers.
bool sharedDatabaseReachable(const QString& path);

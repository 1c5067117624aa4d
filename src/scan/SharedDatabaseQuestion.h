// The database the windows and the scanning use for the data tables, asking the user while
// the shared one cannot be reached.
#pragma once

#include <QString>

// The database that holds tblScanReturn, tblManual, tblAppendStr and tblImportErrors.
// While sharing is on and the shared database cannot be reached, asks Retry/Cancel; Cancel
// switches to the local database until the program ends (tblSettings is not changed).
// Fails when the shared file holds an object this program did not create.
QString DatabasePath();

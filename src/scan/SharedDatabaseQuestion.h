// The database the windows and the scanning use for the data tables, asking the user while
// the shared one cannot be reached.
#pragma once

#include <QString>

class Prompter;
struct AppSettingsRecord;

// The database that holds tblScanReturn, tblManual, tblAppendStr and tblImportErrors.
// While sharing is on and the shared database cannot be reached, asks Retry/Cancel; Cancel
// switches to the local database until the program ends (tblSettings is not changed).
// Fails when the shared file holds an object this program did not create.
// `settings` are the current settings (sharing is switched off there on Cancel); the
// question goes through `prompter` under the settings' title.
QString DatabasePath(AppSettingsRecord& settings, Prompter& prompter);
// The same over the program's process-wide settings and prompter, for the windows that do
// not yet get them handed.
QString DatabasePath();

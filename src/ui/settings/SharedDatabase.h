// The check that a file can serve as the shared database: its name, its four data
// tables, and bringing it up to date before the program switches to it.
#pragma once

#include <QString>

class Prompter;

// True when the path names a ".mdb" file (any letter case), or is the postgresql:// URI of
// a database on a server, holding tblAppendStr,
// tblImportErrors, tblManual and tblScanReturn; the file is then upgraded (Unit fields,
// return patterns) in one transaction. Otherwise shows "<path>\r\nIs Not a Valid Shared
// Database" and answers false; a file holding a trigger, view, virtual table or index
// that this program did not create is refused before anything is written, and the box
// names that object on a line of its own. A file that is locked by another program is not judged:
// that failure is thrown (kDatabaseLocked), so that the caller can keep the user's choice
// rather than turn sharing off.
// The box goes through `prompter` under `title`.
bool ValidateSharedDatabase(const QString& path, Prompter& prompter, const QString& title);

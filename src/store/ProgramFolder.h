// Where the program's files live. The portable layout (the executable's folder holds the
// delivered accsys.mdb: the build output, a copied folder) keeps everything in that one
// folder. An installed program (executable under <prefix>/bin) reads the delivered
// databases from <prefix>/share/orvane and keeps the user's files (dbscan.mdb,
// transltr.ini, Exports, dbscanback.mdb) in the per-user data folder.
#pragma once

#include <QString>
#include <utility>

// The folders are decided at the first call after the application object exists (and has
// its name, which names the per-user folder).

// Folder of the delivered read-only databases (accsys.mdb, CmdKeys.mdb).
QString programFolder();
// Folder of dbscan.mdb, transltr.ini, Exports and dbscanback.mdb.
QString dataFolder();
// True when both are the executable's own folder.
bool isPortableLayout();

struct ProgramFolders {
    QString program;
    QString data;
    bool portable = true;
};
// The folders for an executable in the given folder (what the functions above answer
// when no test has set folders of its own).
ProgramFolders foldersForExecutableIn(const QString& exeDir);

// In the installed layout, copies the delivered dbscan.mdb into the data folder when the
// data folder has none, and makes the copy writable. Returns true when it made a copy.
// Throws AppError when the folder or the copy cannot be made. Does nothing in the
// portable layout.
bool seedUserDatabase();

// In the installed layout, throws AppError (file not found) naming each delivered database
// that the program reads from the program folder (accsys.mdb, CmdKeys.mdb) and that is
// missing there: an installation with files lost. Does nothing in the portable layout,
// where the folder's own files are reported by those who open them.
void checkDeliveredFiles();

// Tests point the program at folders of their own. An empty program folder returns to
// the folders found from the executable's place; an empty data folder means the program
// folder.
void setProgramFolders(const QString& program, const QString& data);
// The folders last given to setProgramFolders (empty when none).
std::pair<QString, QString> programFolderOverride();

// True when a file (not a folder) exists at the path, its name matched without regard to
// letter case (resolveFileCase). Any failure to examine the path counts as a missing file.
bool FileExists(const QString& path);

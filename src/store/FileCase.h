// File names found without regard to letter case. The program's files come from Windows,
// where TRANSLTR.INI, Transltr.ini and transltr.ini are one file, and stored paths (the
// shared database, a folder typed by a user) were written with any case; on a file system
// that tells case apart they must still lead to the same file.
#pragma once

#include <QString>

// The path of the existing file or folder whose every path component matches the given
// one without regard to letter case. A component that exists exactly as written is kept,
// so of two names that differ only in case the one asked for wins. The path as given
// when nothing matches.
QString resolveFileCase(const QString& path);

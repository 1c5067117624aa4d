// Starting the program with the user's desktop session: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<desktop id>.desktop (~/.config when the variable is unset or
// not an absolute path). The entry starts this very executable, so a build folder or an
// unpacked copy starts itself, and it carries TryExec, so that a removed program leaves no
// failing entry behind.
#pragma once

#include <QString>

// The program's desktop id: the name of its menu entry, icon, metadata and autostart entry.
inline constexpr char kDesktopId[] = "org.velmora.orvane";

// Where the user's autostart entry for the program lives.
QString autostartEntryPath();

// True when the entry exists and does not hide itself (Hidden=true).
bool isAutostartOn();

// Writes the entry, starting `executable`, or removes it. Throws AppError (with the path)
// when the folder or the file cannot be made or removed; a failed write leaves the
// previous entry as it was.
void setAutostart(bool on, const QString& executable);

// The text of the entry for an executable (its Exec and TryExec lines quoted as desktop
// entries require).
QString autostartEntryText(const QString& executable);

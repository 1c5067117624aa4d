// transltr.ini: optional lines of a key, "=" and a value, in the data folder.
//
// Only the head of the file is examined (kIniMaxBytes): the keys the program reads are
// a few short lines, and a huge or binary file put in its place must not stall the start
// of scanning or fill memory. A key beyond that head is not found.
#pragma once

#include <QString>
#include <optional>

constexpr qsizetype kIniMaxBytes = 1 << 20;

// Path of transltr.ini in the data folder.
QString iniFilePath();

// The value for a key from transltr.ini: the first line that begins with the key (exact,
// case-sensitive) gives the text after its first "=" (the whole line when it has none).
// Empty text when the file or the key is missing or the file cannot be read.
QString ReadIniValue(const QString& key);

// The same rule on any file.
QString readIniValueFrom(const QString& iniPath, const QString& key);

// The first line whose text before the first "=" equals the key exactly (no trimming,
// case-sensitive) gives the text after that "=". No value when the file or the key is
// missing; a line without "=" never matches. Used for "COM3=/dev/ttyUSB0".
std::optional<QString> iniExactValue(const QString& iniPath, const QString& key);

// True when the file is larger than the head that is examined: a key not found may sit
// in the part that was not read.
bool iniReadInPart(const QString& iniPath);

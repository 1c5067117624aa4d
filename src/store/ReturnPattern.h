// The return pattern language: the display syntax users edit ("<RetVal><RET>"), the
// keystroke string it becomes ("{RetVal}~"), and filling a keystroke string with one
// scan's value and unit.
#pragma once

#include "store/TextReplace.h"

#include <QString>

// Makes the keystroke specials ( ) + ~ % ^ literal. Braces are left alone.
QString EscapeKeys(const QString& text);

// Display pattern to keystroke string.
QString PatternToKeys(const QString& pattern);

// Keystroke string to display pattern.
QString KeysToPattern(const QString& keys);

// A value made to type literally inside a keystroke string: braces become "{{}" and
// "{}}", then EscapeKeys.
QString escapeValueForKeys(const QString& text);

// The user's decimal separator.
QString systemDecimalPoint();

// A unit of measure as typed: whole numbers without a decimal point ("12", "-3"), others
// with at most 15 significant digits and the given decimal separator ("2.5"). Numbers
// from 1E+15 up, or below 1E-04, are written with an exponent ("1E+20", "1E-05").
// NaN and infinities give "NaN", "Inf" and "-Inf".
QString unitText(double unit, const QString& decimalPoint = systemDecimalPoint());

// The keystroke string for one scan: every "{RetVal}" of the active pattern (any case)
// becomes the value, then every "{UoM}" (any case) the unit, both typed literally. A
// "{UoM}" inside the value is filled with the unit as well.
QString fillScanKeys(const QString& activePattern, const QString& value, double unit);

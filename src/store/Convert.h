// Numbers from text with the rules the program's settings and files were written for:
// whole-number conversion that rounds halves to the even neighbour, and the forgiving
// leading-number reading used for transltr.ini values.
#pragma once

#include <QString>
#include <cstdint>

// Text to a 16-bit integer. Accepted: blanks (space, tab) around the number, an optional
// sign, digits with an optional decimal point ("." only, whatever the locale) and an
// optional exponent ("E" or "D", any case, with optional sign), or a hexadecimal "&H..."
// or octal "&O..." number (up to 16 bits read as a signed 16-bit value, up to 32 bits as a
// signed 32-bit value: "&HFFFF" is -1). Fractions are rounded half to even ("2.5" -> 2,
// "3.5" -> 4). Thousands separators, currency signs and parentheses are not accepted.
// Throws AppError 13 "Type mismatch" for anything else, AppError 6 "Overflow" outside
// -32768..32767.
std::int16_t toInt16(const QString& text);

// The number at the start of a text: leading blanks skipped, an optional sign, digits and
// a decimal point; reading stops at the first other character; no number gives 0.
// Beyond the range of a double the result is an infinity.
double valPrefix(const QString& text);

// A number rounded half to even into 16 bits; AppError 6 "Overflow" when it does not fit
// (infinities and NaN included).
std::int16_t roundToInt16(double value);

// The inter-character wait from transltr.ini's "Timeout" value (0 when missing or not a
// number). Throws AppError 6 "Overflow" when the number does not fit 16 bits.
std::int16_t scanTimeoutFromIni();

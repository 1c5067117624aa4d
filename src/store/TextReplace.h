// The program's text replacement, shared by SQL quoting and the return pattern language.
#pragma once

#include <QString>

enum class TextCompare {
    Binary = 0, // exact
    Text = 1,   // without regard to letter case
};

// Replaces every occurrence of `find` in `value`, left to right and without overlaps;
// the inserted text is never searched again. A null value gives null; an empty `find`
// changes nothing.
QString ReplaceText(const QString& value, const QString& find, const QString& replacement,
                    TextCompare compare);

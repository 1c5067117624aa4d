// SQL quoting. The desktop engine the SQL texts were written for reads a bar inside a
// literal as a parameter delimiter, so the bar is rebuilt from its code; the SQL dialect
// adapter joins such pieces back into one literal for SQLite, so that a name with many bars
// is no chain of joins too deep for the engine.
#include "store/SqlQuote.h"

#include "store/TextReplace.h"

QString SqlQuote(const QString& text) {
    const QString doubled =
        ReplaceText(text, QStringLiteral("'"), QStringLiteral("''"), TextCompare::Binary);
    return ReplaceText(doubled, QStringLiteral("|"), QStringLiteral("' & chr(124) & '"),
                       TextCompare::Binary);
}

// SQL quoting. The desktop engine the SQL texts were written for reads a bar inside a
// literal as a parameter delimiter, so the bar is rebuilt from its code; the SQL dialect
// adapter turns "&" and chr( into their SQLite forms.
#include "store/SqlQuote.h"

#include "store/TextReplace.h"

QString SqlQuote(const QString& text) {
    const QString doubled =
        ReplaceText(text, QStringLiteral("'"), QStringLiteral("''"), TextCompare::Binary);
    return ReplaceText(doubled, QStringLiteral("|"), QStringLiteral("' & chr(124) & '"),
                       TextCompare::Binary);
}

// Text replacement.
#include "store/TextReplace.h"

QString ReplaceText(const QString& value, const QString& find, const QString& replacement,
                    TextCompare compare) {
    if (value.isNull()) {
        return QString();
    }
    if (find.isEmpty()) {
        return value;
    }
    const Qt::CaseSensitivity cs =
        compare == TextCompare::Text ? Qt::CaseInsensitive : Qt::CaseSensitive;
    qsizetype found = value.indexOf(find, 0, cs);
    if (found < 0) {
        return value;
    }
    // Searching the original text after each occurrence is the same as searching the
    // changed text after each inserted replacement.
    QString out;
    out.reserve(value.size() + replacement.size());
    qsizetype from = 0;
    while (found >= 0) {
        out += QStringView(value).mid(from, found - from);
        out += replacement;
        from = found + find.size();
        found = value.indexOf(find, from, cs);
    }
    out += QStringView(value).mid(from);
    if (out.isNull()) {
        out = QStringLiteral(""); // a value is never turned into null
    }
    return out;
}

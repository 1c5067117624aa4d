// Literal-aware rewrite of the desktop engine's SQL dialect into SQLite's.
#include "store/SqlDialect.h"

#include <QSet>

namespace {

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

int skipSpaces(const QString& s, int i) {
    while (i < s.size() && s.at(i).isSpace()) {
        ++i;
    }
    return i;
}

// Field names of the system that SQLite reserves as keywords.
const QSet<QString>& reservedNames() {
    static const QSet<QString> names{QStringLiteral("index"), QStringLiteral("default")};
    return names;
}

} // namespace

QString quoteIdentifier(const QString& name) {
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString adaptSql(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 16);
    const int n = static_cast<int>(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == u'\'') {
            // Single-quoted literal, '' is an embedded quote: copied unchanged.
            int j = i + 1;
            while (j < n) {
                if (sql.at(j) == u'\'') {
                    if (j + 1 < n && sql.at(j + 1) == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += QStringView(sql).mid(i, std::min(j + 1, n) - i);
            i = j + 1;
        } else if (c == u'"') {
            // A double-quoted text literal ("" is an embedded quote) becomes single-quoted.
            QString text;
            int j = i + 1;
            while (j < n) {
                if (sql.at(j) == u'"') {
                    if (j + 1 < n && sql.at(j + 1) == u'"') {
                        text += u'"';
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += sql.at(j);
                ++j;
            }
            text.replace(u'\'', QStringLiteral("''"));
            out += u'\'' + text + u'\'';
            i = j + 1;
        } else if (c == u'[') {
            int j = sql.indexOf(u']', i + 1);
            if (j < 0) {
                j = n - 1;
            }
            out += QStringView(sql).mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == u'&') {
            out += QStringLiteral("||");
            ++i;
        } else if (isWordChar(c) && !(i > 0 && isWordChar(sql.at(i - 1)))) {
            int j = i;
            while (j < n && isWordChar(sql.at(j))) {
                ++j;
            }
            const QString word = sql.mid(i, j - i);
            const QString lower = word.toLower();
            const bool afterDot = i > 0 && sql.at(i - 1) == u'.';
            if ((lower == u"chr" || lower == u"chr$") && skipSpaces(sql, j) < n &&
                sql.at(skipSpaces(sql, j)) == u'(') {
                out += QStringLiteral("char");
                i = j;
            } else if (!afterDot && lower == u"delete") {
                out += word;
                // DELETE * FROM / DELETE tbl.* FROM: SQLite takes no column list.
                int k = skipSpaces(sql, j);
                int m = k;
                while (m < n && isWordChar(sql.at(m))) {
                    ++m;
                }
                if (m > k && m < n && sql.at(m) == u'.') {
                    ++m;
                } else {
                    m = k;
                }
                if (m < n && sql.at(m) == u'*') {
                    i = m + 1;
                } else {
                    i = j;
                }
            } else if (!afterDot && (lower == u"true" || lower == u"false")) {
                out += lower == u"true" ? QStringLiteral("-1") : QStringLiteral("0");
                i = j;
            } else if (reservedNames().contains(lower)) {
                out += quoteIdentifier(word);
                i = j;
            } else {
                out += word;
                i = j;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

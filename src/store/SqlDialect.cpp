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

// A single-quoted literal opening at i: appends its text ('' read as one quote) and returns
// the index after its closing quote; -1 when it is not closed.
int readLiteral(const QString& s, int i, QString& text) {
    const int n = static_cast<int>(s.size());
    for (int j = i + 1; j < n; ++j) {
        if (s.at(j) == u'\'') {
            if (j + 1 < n && s.at(j + 1) == u'\'') {
                text += u'\'';
                ++j;
                continue;
            }
            return j + 1;
        }
        text += s.at(j);
    }
    return -1;
}

// A character code that a text literal can hold as it is.
bool literalCode(qint64 code) {
    return (code >= 1 && code < 0xD800) || (code >= 0xE000 && code <= 0xFFFD) ||
           (code >= 0x10000 && code <= 0x10FFFF);
}

// "& chr(N)" (or chr$) with a constant code, or "& 'text'", at i, blanks allowed between the
// parts: appends the text it stands for and returns the index after it; -1 when there is
// none (the text is then unchanged).
int readJoinedConstant(const QString& s, int i, QString& text) {
    const int n = static_cast<int>(s.size());
    i = skipSpaces(s, i);
    if (i >= n || s.at(i) != u'&') {
        return -1;
    }
    i = skipSpaces(s, i + 1);
    if (i < n && s.at(i) == u'\'') {
        QString literal;
        const int after = readLiteral(s, i, literal);
        if (after >= 0) {
            text += literal;
        }
        return after;
    }
    int j = i;
    while (j < n && isWordChar(s.at(j))) {
        ++j;
    }
    const QString word = s.mid(i, j - i).toLower();
    if (word != u"chr" && word != u"chr$") {
        return -1;
    }
    j = skipSpaces(s, j);
    if (j >= n || s.at(j) != u'(') {
        return -1;
    }
    j = skipSpaces(s, j + 1);
    const int digits = j;
    qint64 code = 0;
    while (j < n && j - digits < 8 && s.at(j) >= u'0' && s.at(j) <= u'9') {
        code = code * 10 + (s.at(j).unicode() - u'0');
        ++j;
    }
    if (j == digits || (j < n && s.at(j) >= u'0' && s.at(j) <= u'9')) {
        return -1;
    }
    j = skipSpaces(s, j);
    if (j >= n || s.at(j) != u')' || !literalCode(code)) {
        return -1;
    }
    const char32_t ucs = static_cast<char32_t>(code);
    text += QString::fromUcs4(&ucs, 1);
    return j + 1;
}

// The last character written that is not blank.
QChar lastNonSpace(const QString& out) {
    for (qsizetype k = out.size() - 1; k >= 0; --k) {
        if (!out.at(k).isSpace()) {
            return out.at(k);
        }
    }
    return QChar();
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
            // A literal joined with constants ("'a' & chr(124) & 'b'", as names with a bar
            // are quoted) becomes one literal: SQLite nests each join one level deeper and
            // refuses an expression deeper than 1000, so a name with 500 bars could never be
            // looked up. After a sign the join is left alone, as the sign binds tighter.
            QString text;
            int after = readLiteral(sql, i, text);
            const QChar before = lastNonSpace(out);
            if (after >= 0 && before != u'-' && before != u'+' && before != u'~') {
                bool joined = false;
                for (int next; (next = readJoinedConstant(sql, after, text)) >= 0; after = next) {
                    joined = true;
                }
                if (joined) {
                    text.replace(u'\'', QStringLiteral("''"));
                    out += u'\'' + text + u'\'';
                    i = after;
                    continue;
                }
            }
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

// Conversions of the return pattern language: display syntax to keystroke string and back,
// escaping, and filling in one scan.
#include "store/ReturnPattern.h"

#include <QLocale>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

using Step = std::pair<const char16_t*, const char16_t*>;

QString applySteps(QString text, std::initializer_list<Step> steps) {
    for (const auto& [find, replacement] : steps) {
        text = ReplaceText(text, QString::fromUtf16(find), QString::fromUtf16(replacement),
                           TextCompare::Binary);
    }
    return text;
}

QString escapeBraces(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'{') {
            out += u"{{}";
        } else if (c == u'}') {
            out += u"{}}";
        } else {
            out += c;
        }
    }
    return out;
}

// Escapes a value but keeps its "{UoM}" placeholders, which the unit fills next.
QString escapeValueKeepingUnit(const QString& value) {
    static const QString kUnit = QStringLiteral("{UoM}");
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype found = value.indexOf(kUnit, from, Qt::CaseInsensitive);
        const QStringView piece = QStringView(value).mid(from, found < 0 ? -1 : found - from);
        out += EscapeKeys(escapeBraces(piece));
        if (found < 0) {
            return out;
        }
        out += QStringView(value).mid(found, kUnit.size());
        from = found + kUnit.size();
    }
}

// Tags with a keystroke form other than "{" name "}".
struct TagForm {
    const char16_t* tag;
    const char16_t* keys;
};
constexpr TagForm kTagForms[] = {
    {u"SHIFT", u"+"}, {u"ALT", u"%"}, {u"CTRL", u"^"}, {u"RET", u"~"},
    {u"SP", u" "},    {u"(", u"("},   {u")", u")"},
};

const TagForm* formOfTag(QStringView name) {
    for (const TagForm& f : kTagForms) {
        if (name == QStringView(f.tag)) {
            return &f;
        }
    }
    return nullptr;
}

const TagForm* tagOfKey(QChar c) {
    for (const TagForm& f : kTagForms) {
        if (QStringView(f.keys) == QStringView(&c, 1)) {
            return &f;
        }
    }
    return nullptr;
}

// The characters with a meaning in a keystroke string that a pattern types literally.
bool isKeySpecial(QChar c) {
    return c == u'(' || c == u')' || c == u'+' || c == u'~' || c == u'%' || c == u'^';
}

// The ">" that closes the tag opened at `open`, or -1 when another "<" or the end comes
// first (then the "<" is a bracket of its own, as it is before an empty name).
qsizetype tagEnd(const QString& pattern, qsizetype open) {
    for (qsizetype j = open + 1; j < pattern.size(); ++j) {
        if (pattern.at(j) == u'>') {
            return j;
        }
        if (pattern.at(j) == u'<') {
            return -1;
        }
    }
    return -1;
}

} // namespace

QString EscapeKeys(const QString& text) {
    return applySteps(text, {
                                {u"(", u"{(}"},
                                {u")", u"{)}"},
                                {u"+", u"{+}"},
                                {u"~", u"{~}"},
                                {u"%", u"{%}"},
                                {u"^", u"{^}"},
                            });
}

// The display syntax is read token by token: "<<" and ">>" are a literal bracket, "<" name
// ">" is a tag, anything else one character. Reading it that way, rather than by the old
// chain of replacements, keeps a literal ">" after a tag ("<Tab>>>") from closing the tag
// twice, and makes the two conversions inverse to each other. Where the chain of
// replacements gave a well-formed keystroke string, the result is the same.
QString PatternToKeys(const QString& pattern) {
    if (pattern.isNull()) {
        return QString();
    }
    QString out;
    out.reserve(pattern.size() + 8);
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = pattern.at(i);
        if (c == u'<' && i + 1 < n && pattern.at(i + 1) == u'<') {
            out += u'<';
            i += 2;
        } else if (c == u'>' && i + 1 < n && pattern.at(i + 1) == u'>') {
            out += u'>';
            i += 2;
        } else if (c == u'<') {
            const qsizetype close = tagEnd(pattern, i);
            const QStringView name =
                close < i + 2 ? QStringView() : QStringView(pattern).mid(i + 1, close - i - 1);
            // A "}" inside a name would end the key name early: only "<}>" may hold one.
            if (name.isEmpty() || (name.contains(u'}') && name != u"}")) {
                out += u'<'; // no tag follows: the bracket itself
                ++i;
                continue;
            }
            const TagForm* form = formOfTag(name);
            if (form) {
                out += QStringView(form->keys);
            } else {
                out += u'{';
                out += name;
                out += u'}';
            }
            i = close + 1;
        } else {
            if (isKeySpecial(c)) {
                out += u'{';
                out += c;
                out += u'}';
            } else {
                out += c;
            }
            ++i;
        }
    }
    return out;
}

// Reads a keystroke string by its own tokens ("{" name "}", a special character, any
// other character) and writes each as the display token that PatternToKeys turns back
// into it.
QString KeysToPattern(const QString& keys) {
    if (keys.isNull()) {
        return QString();
    }
    QString out;
    out.reserve(keys.size() + 16);
    const qsizetype n = keys.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = keys.at(i);
        if (c == u'{') {
            // "{}}" names the closing brace; otherwise the name runs to the next "}".
            const qsizetype close = (i + 2 < n && keys.at(i + 1) == u'}' && keys.at(i + 2) == u'}')
                                        ? i + 2
                                        : keys.indexOf(u'}', i + 1);
            const QStringView name =
                close > i + 1 ? QStringView(keys).mid(i + 1, close - i - 1) : QStringView();
            if (name.size() == 1 && isKeySpecial(name.at(0))) {
                out += name; // a literal special character is typed as such
                i = close + 1;
                continue;
            }
            // A name with an angle bracket could not stand in a tag, and one spelled like a
            // tag of its own ("{SP}") would come back as that tag's key: such a brace is
            // read as a character, as the pattern that made it had it.
            if (!name.isEmpty() && !name.contains(u'<') && !name.contains(u'>') &&
                !formOfTag(name)) {
                out += u'<';
                out += name;
                out += u'>';
                i = close + 1;
                continue;
            }
            out += c; // a brace that opens no usable name stays as it is
            ++i;
        } else if (c == u'<') {
            out += u"<<";
            ++i;
        } else if (c == u'>') {
            out += u">>";
            ++i;
        } else {
            const TagForm* form = tagOfKey(c);
            if (form) {
                out += u'<';
                out += QStringView(form->tag);
                out += u'>';
            } else {
                out += c;
            }
            ++i;
        }
    }
    return out;
}

QString escapeValueForKeys(const QString& text) {
    if (text.isNull()) {
        return QString();
    }
    return EscapeKeys(escapeBraces(text));
}

QString systemDecimalPoint() {
    return QLocale::system().decimalPoint();
}

QString unitText(double unit, const QString& decimalPoint) {
    if (std::isnan(unit)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(unit)) {
        return unit > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    }
    if (unit == 0) {
        return QStringLiteral("0"); // also -0
    }
    QString text = QString::number(unit, 'G', 15);
    text.replace(u'.', decimalPoint);
    return text;
}

QString fillScanKeys(const QString& activePattern, const QString& value, double unit) {
    const QString keys = ReplaceText(activePattern, QStringLiteral("{RetVal}"),
                                     escapeValueKeepingUnit(value), TextCompare::Text);
    return ReplaceText(keys, QStringLiteral("{UoM}"), escapeValueForKeys(unitText(unit)),
                       TextCompare::Text);
}

// Conversions of the return pattern language. The replacement orders are fixed: stored
// patterns and existing keystroke strings depend on them, so each step stays a separate
// ReplaceText in the given order.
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

QString PatternToKeys(const QString& pattern) {
    return applySteps(EscapeKeys(pattern), {
                                               {u"<SHIFT>", u"+"},
                                               {u"<ALT>", u"%"},
                                               {u"<CTRL>", u"^"},
                                               {u"<RET>", u"~"},
                                               {u"<SP>", u" "},
                                               {u"<{(}>", u"("},
                                               {u"<{)}>", u")"},
                                               {u"<", u"{"},
                                               {u">", u"}"},
                                               {u"{{", u"<"},
                                               {u"}}", u">"},
                                           });
}

QString KeysToPattern(const QString& keys) {
    return applySteps(keys, {
                                {u"<", u"<<"},       {u">", u">>"},       {u"{(}", u"<lper>"},
                                {u"{)}", u"<rper>"}, {u"{+}", u"<plus>"}, {u"{~}", u"<tild>"},
                                {u"{%}", u"<pers>"}, {u"{^}", u"<carr>"}, {u"+", u"<SHIFT>"},
                                {u"%", u"<ALT>"},    {u"^", u"<CTRL>"},   {u"~", u"<RET>"},
                                {u" ", u"<SP>"},     {u"(", u"<(>"},      {u")", u"<)>"},
                                {u"{", u"<"},        {u"}", u">"},        {u"<plus>", u"+"},
                                {u"<tild>", u"~"},   {u"<pers>", u"%"},   {u"<carr>", u"^"},
                                {u"<lper>", u"("},   {u"<rper>", u")"},
                            });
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

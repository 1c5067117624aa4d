// The return pattern language: text replacement, escaping, both conversions, filling one
// scan's value and unit.
#include "store/ReturnPattern.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Runs the pattern functions over tables of fixed cases and over random patterns. A pattern has a
// display form such as "<RetVal><Tab>" and a keystroke form such as "{RetVal}{Tab}"; PatternToKeys
// and KeysToPattern lead from one to the other, and fillScanKeys puts a scan's value and unit into
// the keystroke form. The random patterns are checked in two ways: against a reference built from
// plain text replacements, which is reliable only for some token orders, and by converting back
// and forth, which needs no reference. Null and empty strings are told apart in many of the
// functions.
TEST(ReturnPatternTest, ReplaceText) {
    struct Case {
        QString value, find, replacement;
        TextCompare compare;
        QString result;
    };
    using enum TextCompare;
    const Case cases[] = {
        {"aaa", "a", "aa", Binary, "aaaaaa"}, // inserted text is not searched again
        {"aaaa", "aa", "b", Binary, "bb"},
        {"aaa", "aa", "b", Binary, "ba"}, // left to right, no overlaps
        {"abcABC", "b", "x", Binary, "axcABC"},
        {"abcABC", "b", "x", Text, "axcAxC"},
        {"{RETVAL}{retval}", "{RetVal}", "v", Text, "vv"},
        {"abc", "x", "y", Binary, "abc"},
        {"abc", "abc", "", Binary, ""},
        {"", "a", "b", Binary, ""},
        {"abc", "", "y", Binary, "abc"},
    };
    for (const Case& c : cases) {
        const QString result = ReplaceText(c.value, c.find, c.replacement, c.compare);
        EXPECT_EQ(result, c.result) << c.value.toStdString() << " " << c.find.toStdString();
        // A result without any characters, as from replacing "abc" by nothing, must still be an
        // empty string and not a null one. Only a null input gives null, which is checked after
        // the loop.
        EXPECT_FALSE(result.isNull());
    }
    EXPECT_TRUE(ReplaceText(QString(), "a", "b", Binary).isNull());
}

TEST(ReturnPatternTest, EscapeKeys) {
    // Braces are left alone because the text may already hold keys such as "{g}"; only the
    // characters with a meaning of their own are wrapped.
    EXPECT_EQ(EscapeKeys("a(b)+c~d%e^f{g}"), "a{(}b{)}{+}c{~}d{%}e{^}f{g}");
    EXPECT_TRUE(EscapeKeys(QString()).isNull());
    // A scanned value holds no keys, so here its braces are escaped as well: "{" becomes "{{}",
    // "(" becomes "{(}" and "}" becomes "{}}".
    EXPECT_EQ(escapeValueForKeys("{(}"), "{{}{(}{}}");
}

TEST(ReturnPatternTest, Conversions) {
    // The way back need not give the original pattern. "a+b (c)" returns as "a+b<SP>(c)", because
    // a space is displayed by its tag.
    struct Case {
        QString pattern, keys, back; // back: KeysToPattern(keys)
    };
    // A bare "+" or "(" in the keystroke form stands for a tag, while the same character typed as
    // text is wrapped: "<SHIFT><(>ab<)>" gives "+(ab)", but "a+b" gives "a{+}b". Tag names keep
    // their letter case, and "<shift>" is not taken for "<SHIFT>".
    const Case cases[] = {
        {"<RetVal><Tab>", "{RetVal}{Tab}", "<RetVal><Tab>"},
        {"<RetVal><RET>", "{RetVal}~", "<RetVal><RET>"},
        {"<SHIFT><(>ab<)>", "+(ab)", "<SHIFT><(>ab<)>"},
        {"a+b (c)", "a{+}b {(}c{)}", "a+b<SP>(c)"},
        {"a<<b", "a<b", "a<<b"},
        {"<<RetVal>>", "<RetVal>", "<<RetVal>>"},
        {"<shift>x", "{shift}x", "<shift>x"},
        {"<CTRL>a<ALT>b<SP>%^~", "^a%b {%}{^}{~}", "<CTRL>a<ALT>b<SP>%^~"},
        {"<RetVal><UoM><F5>", "{RetVal}{UoM}{F5}", "<RetVal><UoM><F5>"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PatternToKeys(c.pattern), c.keys) << c.pattern.toStdString();
        // Starts from the expected keys instead of the result above, so a failure in one direction
        // does not hide or cause one in the other.
        EXPECT_EQ(KeysToPattern(c.keys), c.back) << c.keys.toStdString();
    }
    EXPECT_TRUE(PatternToKeys(QString()).isNull());
    EXPECT_TRUE(KeysToPattern(QString()).isNull());
}

// The conversions as a chain of replacements, the way patterns were converted before they
// were read token by token: the reference the token reading must match wherever the chain
// gave a well-formed result.
QString chain(QString text, std::initializer_list<std::pair<const char*, const char*>> steps) {
    // Each step works on the output of the one before, so the order of the pairs decides the
    // result.
    for (const auto& [find, replacement] : steps) {
        text = ReplaceText(text, QString::fromUtf8(find), QString::fromUtf8(replacement),
                           TextCompare::Binary);
    }
    return text;
}
QString chainPatternToKeys(const QString& pattern) {
    // Special characters are escaped first, since the bare "+" or "~" made from a tag must stay
    // bare; that is why the tag "<(>" is searched as "<{(}>". Single brackets become braces before
    // doubled braces become brackets again: "<<RetVal>>" turns into "{{RetVal}}" and then
    // "<RetVal>".
    return chain(EscapeKeys(pattern), {{"<SHIFT>", "+"},
                                       {"<ALT>", "%"},
                                       {"<CTRL>", "^"},
                                       {"<RET>", "~"},
                                       {"<SP>", " "},
                                       {"<{(}>", "("},
                                       {"<{)}>", ")"},
                                       {"<", "{"},
                                       {">", "}"},
                                       {"{{", "<"},
                                       {"}}", ">"}});
}
QString chainKeysToPattern(const QString& keys) {
    // Brackets are doubled before any tag is inserted, or the tags' own brackets would be doubled
    // too. Escaped characters wait as markers while bare ones become tags: "{+}+" goes to
    // "<plus>+", then "<plus><SHIFT>", and ends as "+<SHIFT>".
    return chain(keys, {{"<", "<<"},       {">", ">>"},       {"{(}", "<lper>"}, {"{)}", "<rper>"},
                        {"{+}", "<plus>"}, {"{~}", "<tild>"}, {"{%}", "<pers>"}, {"{^}", "<carr>"},
                        {"+", "<SHIFT>"},  {"%", "<ALT>"},    {"^", "<CTRL>"},   {"~", "<RET>"},
                        {" ", "<SP>"},     {"(", "<(>"},      {")", "<)>"},      {"{", "<"},
                        {"}", ">"},        {"<plus>", "+"},   {"<tild>", "~"},   {"<pers>", "%"},
                        {"<carr>", "^"},   {"<lper>", "("},   {"<rper>", ")"}});
}

// Tags whose keystroke form is no "{" name "}".
bool formsOwnKey(const QString& tag) {
    // The comparison respects letter case, so "<shift>" counts as a named key with the form
    // "{shift}".
    static const QStringList own = {"<SHIFT>", "<CTRL>", "<ALT>", "<RET>", "<SP>", "<(>", "<)>"};
    return own.contains(tag);
}

// Patterns of up to eight tokens drawn from `tokens`; unless `anyOrder`, ">>" never follows
// a token whose keystroke form ends in a brace.
std::vector<QString> generatedPatterns(const std::vector<QString>& tokens, bool anyOrder,
                                       int patterns) {
    // The fixed seed gives the same patterns on every run, so a failure can be repeated.
    std::mt19937 random(20261215);
    std::vector<QString> out;
    for (int p = 0; p < patterns; ++p) {
        QString pattern;
        QString last;
        const int count = 1 + static_cast<int>(random() % 8);
        for (int t = 0; t < count; ++t) {
            QString token = tokens[random() % tokens.size()];
            // The chain reads the "}" of a named key or an escaped special character and
            // the first "}" of a following ">>" as one escaped bracket.
            const bool endsInBrace =
                (last.startsWith(u'<') && last.size() > 2 && last != u"<<" && !formsOwnKey(last)) ||
                (last.size() == 1 && QStringLiteral("()+~%^").contains(last));
            // After "<Tab>" the chain would see "{Tab}}}" and take the first two closing braces
            // together, giving "{Tab>}" where reading by token gives "{Tab}>". Putting in "x"
            // avoids that pair and keeps the number of tokens.
            if (!anyOrder && endsInBrace && token == u">>") {
                token = QStringLiteral("x");
            }
            pattern += token;
            // Remembers the token really added, so after a replacement the next check looks at
            // "x".
            last = token;
        }
        out.push_back(pattern);
    }
    return out;
}

TEST(ReturnPatternTest, LiteralBracketsNextToTags) {
    struct Case {
        QString pattern, keys, back;
    };
    // A doubled bracket is literal and a single one may open a tag, so "<<<RetVal>>>" reads as
    // "<<", "<RetVal>" and ">>" and gives "<{RetVal}>".
    const Case cases[] = {
        {"<TAB>>>", "{TAB}>", "<TAB>>>"},
        {"<RetVal>>><RET>", "{RetVal}>~", "<RetVal>>><RET>"},
        {"<<<RetVal>>>", "<{RetVal}>", "<<<RetVal>>>"},
        {")>>", "{)}>", ")>>"},
        {"a<b", "a<b", "a<<b"},                // a bracket that opens no tag
        {"a>b", "a>b", "a>>b"},                // nor does a lone closing one
        {"<>", "<>", "<<>>"},                  // an empty name is no tag
        {"<<SHIFT>>", "<SHIFT>", "<<SHIFT>>"}, // escaped brackets around a tag's name
        {"<+>", "{+}", "+"},                   // a tag naming a special character types it
        {"<{>x<}>", "{{}x{}}", "<{>x<}>"},
        {"(>>", "{(}>", "(>>"},
        {"<SP}}>", "<SP}}>", "<<SP}}>>"},                 // a name holding "}" is no tag
        {"{SP}{RET}<SP>", "{SP}{RET} ", "{SP}{RET}<SP>"}, // braces typed as they stand
        {"a{><+>", "a{>{+}", "a{>>+"},                    // a brace before a bracket opens no name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PatternToKeys(c.pattern), c.keys) << c.pattern.toStdString();
        EXPECT_EQ(KeysToPattern(c.keys), c.back) << c.keys.toStdString();
        // The displayed form may differ from the pattern but has to mean the same: "a<b" is shown
        // as "a<<b", and both give the keys "a<b".
        EXPECT_EQ(PatternToKeys(c.back), c.keys) << c.back.toStdString();
    }
}

TEST(ReturnPatternTest, TokenReadingMatchesTheReplacementChainWhereThatIsWellFormed) {
    // Lone brackets and braces are left out because the chain cannot serve as a reference for
    // them: it would turn the "<" of "a<b" into "{".
    const std::vector<QString> tokens = {
        "<RetVal>", "<UoM>", "<Tab>", "<F5>", "<SHIFT>", "<CTRL>", "<ALT>", "<RET>", "<SP>",
        "<(>",      "<)>",   "<<",    ">>",   "a",       "Z",      "1",     " ",     "(",
        ")",        "+",     "~",     "%",    "^",       "|",      ".",
    };
    for (const QString& pattern : generatedPatterns(tokens, false, 5000)) {
        const QString keys = PatternToKeys(pattern);
        ASSERT_EQ(keys, chainPatternToKeys(pattern)) << pattern.toStdString();
        // The keys just produced are the input here, so the way back is compared only on
        // keystrokes that a pattern can give.
        ASSERT_EQ(KeysToPattern(keys), chainKeysToPattern(keys)) << keys.toStdString();
    }
}

TEST(ReturnPatternTest, KeysToPatternInvertsPatternToKeys) {
    const std::vector<QString> tokens = {
        "<RetVal>", "<Tab>", "<SHIFT>", "<(>", "<)>",   "<<",   ">>",   "<",
        ">",        "<>",    "a",       " ",   "(",     "+",    "~",    "{",
        "}",        "<{>",   "<}>",     "<+>", "<a<b>", "<a}>", "{SP}",
    };
    for (const QString& pattern : generatedPatterns(tokens, true, 5000)) {
        const QString keys = PatternToKeys(pattern);
        const QString display = KeysToPattern(keys);
        // Comparing the display with the pattern would be too strict, since "+" and "<+>" both
        // give "{+}". What must hold is that the display leads to the same keys.
        ASSERT_EQ(PatternToKeys(display), keys)
            << pattern.toStdString() << " -> " << keys.toStdString() << " -> "
            << display.toStdString();
        // Once a pattern has its displayed form, another round trip must not change it.
        ASSERT_EQ(KeysToPattern(PatternToKeys(display)), display) << display.toStdString();
    }
}

TEST(ReturnPatternTest, UnitText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The expected texts have at most 15 significant digits, so 0.1 + 0.2 reads "0.3" and
    // 2.9999999999999996 reads "3". Exponents have a sign and at least two digits, as in "1E-05",
    // while 0.0001 is still written out. Negative zero loses its sign.
    const std::tuple<double, QString, QString> cases[] = {
        {1, "1", "1"},
        {12, "12", "12"},
        {-3, "-3", "-3"},
        {0, "0", "0"},
        {-0.0, "0", "0"},
        {2.5, "2.5", "2,5"},
        {0.1 + 0.2, "0.3", "0,3"},
        {1.0 / 3, "0.333333333333333", "0,333333333333333"},
        {2.9999999999999996, "3", "3"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {1e20, "1E+20", "1E+20"},
        {-1.5e300, "-1.5E+300", "-1,5E+300"},
        {0.0001, "0.0001", "0,0001"},
        {1e-5, "1E-05", "1E-05"},
        {nan, "NaN", "NaN"},
        {inf, "Inf", "Inf"},
        {-inf, "-Inf", "-Inf"},
    };
    for (const auto& [unit, point, comma] : cases) {
        EXPECT_EQ(unitText(unit, "."), point) << unit;
        EXPECT_EQ(unitText(unit, ","), comma) << unit;
    }
}

TEST(ReturnPatternTest, FillScanKeys) {
    // fillScanKeys is given no decimal point, so the expected texts use the system's and hold
    // under any regional setting.
    const QString point = systemDecimalPoint();
    struct Case {
        QString pattern, value;
        double unit;
        QString keys;
    };
    // A "{UoM}" inside the value is filled in as well: with the unit 2.5, "a{UoM}b" types "a2.5b"
    // where the decimal point is a dot. A "{RetVal}" inside the value is typed as text. The unit
    // is escaped too, so 1E+20 becomes "1E{+}20" and its plus sign does not act as Shift.
    const Case cases[] = {
        {"{RetVal}~", "B(2)", 1, "B{(}2{)}~"},
        {"{RetVal}", "10%", 1, "10{%}"}, // a percent sign, not Alt
        {"{retval}{TAB}", "x", 1, "x{TAB}"},
        {"{RetVal}{Tab}{UoM}~", "A", 12, "A{Tab}12~"},
        {"{RetVal}|{uom}", "a{UoM}b", 2.5, "a2" + point + "5b|2" + point + "5"},
        {"{RetVal}", "{x}", 1, "{{}x{}}"}, // braces are typed literally
        {"{RetVal}", "}{", 1, "{}}{{}"},
        {"{RetVal}", "{RetVal}", 1, "{{}RetVal{}}"},
        {"{RetVal}{RetVal}", "+a", 1, "{+}a{+}a"},
        {"{UoM}", "", 1e20, "1E{+}20"},
        {"{RetVal}", QString(), 1, ""},
        {"x~", "v", 1, "x~"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fillScanKeys(c.pattern, c.value, c.unit), c.keys)
            << c.pattern.toStdString() << " / " << c.value.toStdString();
    }
    // Through the display syntax: "<<RetVal>>" types the text, not the value.
    EXPECT_EQ(fillScanKeys(PatternToKeys("<<RetVal>>"), "X", 1), "<RetVal>");
}

} // namespace

// The return pattern language: text replacement, escaping, both conversions, filling one
// scan's value and unit.
#include "store/ReturnPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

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
        EXPECT_FALSE(result.isNull());
    }
    EXPECT_TRUE(ReplaceText(QString(), "a", "b", Binary).isNull());
}

TEST(ReturnPatternTest, EscapeKeys) {
    EXPECT_EQ(EscapeKeys("a(b)+c~d%e^f{g}"), "a{(}b{)}{+}c{~}d{%}e{^}f{g}");
    EXPECT_TRUE(EscapeKeys(QString()).isNull());
    EXPECT_EQ(escapeValueForKeys("{(}"), "{{}{(}{}}");
}

TEST(ReturnPatternTest, Conversions) {
    struct Case {
        QString pattern, keys, back; // back: KeysToPattern(keys)
    };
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
        EXPECT_EQ(KeysToPattern(c.keys), c.back) << c.keys.toStdString();
    }
    EXPECT_TRUE(PatternToKeys(QString()).isNull());
    EXPECT_TRUE(KeysToPattern(QString()).isNull());
}

TEST(ReturnPatternTest, UnitText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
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
    const QString point = systemDecimalPoint();
    struct Case {
        QString pattern, value;
        double unit;
        QString keys;
    };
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

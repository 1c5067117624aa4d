// The quote-aware field extractor shared by the IIF import and the preview.
#include "import/ImportEngine.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
    QString line;
    int position;
    int delimiter;
    QString field;
};

TEST(DelimitedFieldTest, TableOfCases) {
    const QString quoted = QStringLiteral("a\t\"b\tc\"\td");
    const FieldCase cases[] = {
        // A quoted field may hold the delimiter; positions 0 and past the end are empty.
        {quoted, 0, 9, ""},
        {quoted, 1, 9, "a"},
        {quoted, 2, 9, "b\tc"},
        {quoted, 3, 9, "d"},
        {quoted, 4, 9, ""},
        {quoted, 5, 9, ""},
        // Consecutive delimiters give empty fields.
        {"a\t\tc", 2, 9, ""},
        {"a\t\tc", 3, 9, "c"},
        {"\tb", 1, 9, ""},
        {"\tb", 2, 9, "b"},
        {"a\t", 2, 9, ""},
        // Spaces around a field go; spaces inside stay.
        {"  a b \t  c  ", 1, 9, "a b"},
        {"  a b \t  c  ", 2, 9, "c"},
        // One apostrophe or quote leaves each end of any field, quoted or not.
        {"'abc'\tx", 1, 9, "abc"},
        {"O'Brien's'\tx", 1, 9, "O'Brien's"},
        {"12\" pipe\tx", 1, 9, "12\" pipe"},
        {"pipe 12\"\tx", 1, 9, "pipe 12"},
        {"x\tpipe 12\"", 2, 9, "pipe 12"},
        {"\"\"quoted\"\"\tx", 1, 9, "\"quoted\""},
        // A quoted field without a closing quote before a delimiter runs to the end.
        {"\"open\tx", 1, 9, "open\tx"},
        // Comma-separated, with the comma rules of the extractor.
        {"a,\"b,c\",d", 2, ',', "b,c"},
        {"a,\"b,c\",d", 3, ',', "d"},
        {"a,,c", 2, ',', ""},
        {"\"a\",b", 1, ',', "a"},
        // A field of a single quote character becomes empty.
        {"\"\t1", 1, 9, ""},
        {"'", 1, 9, ""},
        // Bars and apostrophes are ordinary characters.
        {"A|B's\tx", 1, 9, "A|B's"},
        {"", 1, 9, ""},
        {"   ", 1, 9, ""},
    };
    for (const FieldCase& c : cases) {
        QString line = c.line;
        EXPECT_EQ(GetDelimitedField(line, c.position, c.delimiter), c.field)
            << "line [" << c.line.toStdString() << "] position " << c.position;
    }
}

TEST(DelimitedFieldTest, LineIsTrimmedInPlaceExceptAtPositionZero) {
    QString line = QStringLiteral("  a\tb  ");
    EXPECT_EQ(GetDelimitedField(line, 0, 9), QString());
    EXPECT_EQ(line, QStringLiteral("  a\tb  "));
    EXPECT_EQ(GetDelimitedField(line, 2, 9), QStringLiteral("b"));
    EXPECT_EQ(line, QStringLiteral("a\tb"));
}

} // namespace

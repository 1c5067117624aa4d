// SQL quoting of names and values.
#include "store/SqlQuote.h"

#include <gtest/gtest.h>

namespace {

// Pins the text SqlQuote puts between single quotes: apostrophes are doubled, and each bar closes
// the literal, joins chr(124) and reopens it.
TEST(SqlQuoteTest, QuotesAndBars) {
    const std::pair<QString, QString> cases[] = {
        {"A|B's", "A' & chr(124) & 'B''s"},         {"plain", "plain"}, {"''", "''''"},
        {"||", "' & chr(124) & '' & chr(124) & '"}, {"", ""},
    };
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(SqlQuote(text), quoted) << text.toStdString();
    }
    // QString's == takes null and empty as equal, so only isNull() tells them apart.
    EXPECT_TRUE(SqlQuote(QString()).isNull());
    EXPECT_FALSE(SqlQuote(QStringLiteral("")).isNull());
}

} // namespace

// SQL texts reach the dialect adapter from the program and, through quoted values, from
// outside: the adapter must never crash, and a value quoted with SqlQuote must reach
// SQLite as exactly the same text (the adapter rewrites SQL, never what a literal means).
#include "store/SqlDialect.h"
#include "store/SqlQuote.h"

#include <QString>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Runs a one-value SELECT and returns its text; aborts when SQLite refuses it.
QString selectText(const QString& sql) {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK) {
            std::abort();
        }
        return d;
    }();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare16_v2(db, sql.utf16(), -1, &stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(stmt) != SQLITE_ROW) {
        std::abort();
    }
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt, 0));
    const QString value = QString::fromUtf16(text, sqlite3_column_bytes16(stmt, 0) / 2);
    sqlite3_finalize(stmt);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    adaptSql(text);
    quoteIdentifier(text);

    if (text.contains(QChar(0))) {
        return 0; // SQL text ends at a NUL; values with one are bound, never quoted
    }
    const QString sql = QStringLiteral("SELECT '") + SqlQuote(text) + QStringLiteral("' & chr(9)");
    // SQLite hands the noncharacters U+FFFE and U+FFFF back as U+FFFD when it turns stored
    // UTF-8 into UTF-16, whatever the SQL text was: that is the engine, not the adapter.
    QString expected = text + QLatin1Char('\t');
    expected.replace(QChar(0xFFFE), QChar(0xFFFD)).replace(QChar(0xFFFF), QChar(0xFFFD));
    if (selectText(adaptSql(sql)) != expected) {
        std::abort();
    }
    return 0;
}

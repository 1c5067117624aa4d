// The translation table store's cases, run against a database file and against a shared
// database on a server alike: each function takes the address of a database whose
// tblScanReturn is empty.
#pragma once

#include "ExpectAppError.h"
#include "core/AppError.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/TranslationTableStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace tablestore {

// Runs TranslationTableStore through adding, refusing, changing, removing, paging and searching.
// insert() writes rows with plain SQL and returns their row ids, the case functions then act
// through a store on their own connection, and all() reads the table back over another connection,
// so the checks see what a second program would see. upsertCases and readAndFindCases check total
// row counts, which is why the table must start empty. Only changeAndRemoveCases empties it again
// at its end.
struct Row {
    // The fields are QVariant so that a default-constructed one can stand for NULL, which differs
    // from an empty string.
    QVariant scanValue;
    QVariant returnValue;
    QVariant descrip;
    QVariant unit;
};

// Goes round the store, so it can write rows that upsert() refuses, such as one without a scan
// value. The result lists every row id in the table in ascending order, so keys[i] belongs to
// rows[i] only if the table was empty before the call.
inline std::vector<qint64> insert(const QString& at, const std::vector<Row>& rows) {
    Database db = Database::open(at);
    std::vector<qint64> keys;
    for (const Row& r : rows) {
        // The same insert in two dialects, for a database file and for a server. Both number their
        // parameters 1 to 4 in the same order, so the binds below serve either. The quoted names
        // keep their letter case on a server that would otherwise fold them.
        Statement st = db.prepare(EngineSql{
            QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                           "VALUES (?1, ?2, ?3, ?4)"),
            QStringLiteral("INSERT INTO \"tblScanReturn\" (\"ScanValue\", \"ReturnValue\", "
                           "\"Descrip\", \"Unit\") VALUES ($1, $2, $3, $4)")});
        st.bind(1, r.scanValue);
        st.bind(2, r.returnValue);
        st.bind(3, r.descrip);
        st.bind(4, r.unit);
        st.step();
    }
    Statement ids =
        db.prepare(EngineSql{QStringLiteral("SELECT rowid FROM tblScanReturn ORDER BY rowid"),
                             QStringLiteral("SELECT rowid FROM \"tblScanReturn\" ORDER BY rowid")});
    while (ids.step()) {
        keys.push_back(ids.column(0).toLongLong());
    }
    return keys;
}

// Every row in row id order, as the store reads them.
inline std::vector<TranslationEntry> all(const QString& at) {
    // Opens a fresh connection on each call, and the limit lies far above the handful of rows the
    // cases create.
    Database db = Database::open(at);
    return TranslationTableStore(db).firstEntries(1000000);
}

// Adding, refusing and replacing one entry: the scan value is compared without regard to
// letter case, the stored spelling stays, an empty description is written as one blank,
// and quotes are plain characters.
inline void upsertCases(const QString& at) {
    Database db = Database::open(at);
    TranslationTableStore table(db);
    struct Case {
        const char* what;
        TranslationItem item;
        bool replace;
        UpsertResult result;
        QString storedScan; // the scan value the table holds afterwards
        QString storedReturn;
        QString storedDescrip;
        double storedUnit;
    };
    // An apostrophe, double quotes, a semicolon and a comment mark would each upset a statement
    // pasted together from text, so they must travel as bound values.
    const QString quoted = QStringLiteral("O'Brien \"12\" ; --");
    // The cases build on each other and must stay in this order. "Abc-1" is added with R1, "aBC-1"
    // without replace leaves R1 in place, and "ABC-1" with replace writes R3 but keeps the
    // spelling "Abc-1". The last two pass replace for keys that do not exist yet and still report
    // Added, so replace permits an overwrite but does not require an existing row.
    const Case cases[] = {
        {"a new entry",
         {QStringLiteral("Abc-1"), QStringLiteral("R1"), QString(), 2.5},
         false,
         UpsertResult::Added,
         QStringLiteral("Abc-1"),
         QStringLiteral("R1"),
         QStringLiteral(" "),
         2.5},
        {"the same key in other letters, not replaced",
         {QStringLiteral("aBC-1"), QStringLiteral("R2"), QStringLiteral("D2"), 1.0},
         false,
         UpsertResult::Exists,
         QStringLiteral("Abc-1"),
         QStringLiteral("R1"),
         QStringLiteral(" "),
         2.5},
        {"the same key in other letters, replaced",
         {QStringLiteral("ABC-1"), QStringLiteral("R3"), QStringLiteral("D3"), 4.0},
         true,
         UpsertResult::Updated,
         QStringLiteral("Abc-1"),
         QStringLiteral("R3"),
         QStringLiteral("D3"),
         4.0},
        {"quotes and a comment mark are values",
         {quoted, quoted, quoted, 1.0},
         true,
         UpsertResult::Added,
         quoted,
         quoted,
         quoted,
         1.0},
        {"a key that only shares a prefix is another entry",
         {QStringLiteral("Abc-10"), QStringLiteral("R4"), QString(), 1.0},
         true,
         UpsertResult::Added,
         QStringLiteral("Abc-10"),
         QStringLiteral("R4"),
         QStringLiteral(" "),
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(table.upsert(c.item, c.replace), c.result);
        // The lookup uses the lower-case form, so it must find the row whatever its stored
        // spelling. For the refused second case it still returns R1.
        EXPECT_EQ(table.returnValueOf(c.item.scanValue.toLower()), c.storedReturn);
        // Counting the matches shows up a second row that differs only in letter case, which a
        // lookup of one value would not reveal.
        int found = 0;
        for (const TranslationEntry& e : all(at)) {
            if (e.scanValue.toString().compare(c.item.scanValue, Qt::CaseInsensitive) == 0) {
                ++found;
                EXPECT_EQ(e.scanValue.toString(), c.storedScan);
                EXPECT_EQ(e.returnValue.toString(), c.storedReturn);
                EXPECT_EQ(e.descrip.toString(), c.storedDescrip);
                EXPECT_EQ(e.unit.toDouble(), c.storedUnit);
            }
        }
        EXPECT_EQ(found, 1);
    }
    // Letters beyond A-Z are not folded (nor are they by SQLite's NOCASE): two keys.
    EXPECT_EQ(
        table.upsert({QStringLiteral("\u00e9bc-2"), QStringLiteral("R5"), QString(), 1.0}, false),
        UpsertResult::Added);
    EXPECT_EQ(
        table.upsert({QStringLiteral("\u00c9bc-2"), QStringLiteral("R6"), QString(), 1.0}, false),
        UpsertResult::Added);
    // The accented letter has to match exactly while BC still finds the stored bc, so this reaches
    // R6 and not R5.
    EXPECT_EQ(table.returnValueOf(QStringLiteral("\u00c9BC-2")), QStringLiteral("R6"));
    EXPECT_EQ(table.returnValueOf(QStringLiteral("\u00e9bc-2")), QStringLiteral("R5"));
    // The five are Abc-1, the quoted key, Abc-10 and the two accented keys; the refused and the
    // replacing upsert added no row.
    EXPECT_EQ(all(at).size(), 5U);
    // An unknown key gives an empty string, not an error.
    EXPECT_EQ(table.returnValueOf(QStringLiteral("nothing")), QString());
}

// What a single entry may not be: each refusal names the field, and nothing is written.
inline void itemProblemCases(const QString& at) {
    Database db = Database::open(at);
    TranslationTableStore table(db);
    const QString ok = QStringLiteral("X");
    struct Case {
        const char* what;
        TranslationItem item;
        QString problem; // empty: accepted
    };
    // Each length is tried at its limit and one character above it: 100 and 101, 160 and 161, 254
    // and 255. The accepted items have different scan values (a hundred s, "r" and "d"), so each
    // of them counts as Added.
    const Case cases[] = {
        {"empty scan value", {QString(), ok, ok, 1.0}, QStringLiteral("The scan value is empty.")},
        {"blank return value",
         {ok, QStringLiteral("  "), ok, 1.0},
         QStringLiteral("Enter the return value to type for this scan.")},
        {"scan value at its limit", {QString(100, u's'), ok, ok, 1.0}, QString()},
        {"scan value over its limit",
         {QString(101, u's'), ok, ok, 1.0},
         QStringLiteral("The scan value is longer than the 100 characters of its field (it has "
                        "101).")},
        {"return value at its limit",
         {QStringLiteral("r"), QString(160, u'r'), ok, 1.0},
         QString()},
        {"return value over its limit",
         {QStringLiteral("r"), QString(161, u'r'), ok, 1.0},
         QStringLiteral("The return value is longer than the 160 characters of its field (it has "
                        "161).")},
        {"description at its limit", {QStringLiteral("d"), ok, QString(254, u'd'), 1.0}, QString()},
        {"description of 255 characters",
         {QStringLiteral("d"), ok, QString(255, u'd'), 1.0},
         QStringLiteral("The description is longer than the 254 characters of its field (it has "
                        "255).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // itemProblem() only reports the text, while upsert() throws an AppError with that same
        // text. Empty and blank values carry the same error number as values that are too long.
        EXPECT_EQ(table.itemProblem(c.item), c.problem);
        // Accepted items stay in the table, so the count is compared with the one just before this
        // case and not with a fixed number.
        const std::size_t before = all(at).size();
        if (c.problem.isEmpty()) {
            EXPECT_EQ(table.upsert(c.item, true), UpsertResult::Added);
            EXPECT_EQ(all(at).size(), before + 1);
        } else {
            const AppError e = expectAppError([&] { table.upsert(c.item, true); });
            EXPECT_EQ(e.number, ErrNo::kFieldTooSmall);
            EXPECT_EQ(e.description, c.problem);
            EXPECT_EQ(all(at).size(), before);
        }
    }
}

// Changing and deleting by key: only while the row still holds the scan value it was shown
// with (none included), so an entry replaced or deleted meanwhile is left alone.
inline void changeAndRemoveCases(const QString& at) {
    // Four rows with the second lacking a scan value, so that matching on "none" can be tried next
    // to matching on text.
    const std::vector<qint64> keys =
        insert(at, {{QStringLiteral("A"), QStringLiteral("RA"), QVariant(), 1.0},
                    {QVariant(), QStringLiteral("RN"), QVariant(), QVariant()},
                    {QStringLiteral("B"), QStringLiteral("RB"), QStringLiteral("DB"), 2.0},
                    {QStringLiteral("C"), QStringLiteral("RC"), QVariant(), 3.0}});
    // The indexes below rely on four keys. A failed ASSERT leaves only this function, not the test
    // that called it.
    ASSERT_EQ(keys.size(), 4U);
    Database db = Database::open(at);
    TranslationTableStore table(db);
    // The null description and unit are written as NULL and do not mean "leave as is": the first
    // row starts with unit 1.0 and must read back as null. upsert() differs here, as it stores one
    // blank for an empty description.
    const TranslationEdit edit{QStringLiteral("new"), QVariant(), QVariant()};
    struct Case {
        const char* what;
        qint64 key;
        QVariant scanValue;
        bool changed;
    };
    // Key and scan value must both match. keys[2] holds "B", so neither "A" nor a null value may
    // change it; null matches only a row whose scan value is NULL and is no wildcard. In the last
    // case "C" does exist, but under another key, so nothing changes.
    const Case changes[] = {
        {"the entry as shown", keys[0], QStringLiteral("A"), true},
        {"an entry without a scan value", keys[1], QVariant(), true},
        {"a key whose row holds another scan value", keys[2], QStringLiteral("A"), false},
        {"a row that holds a scan value, shown as none", keys[2], QVariant(), false},
        {"a key no row holds", keys[3] + 100, QStringLiteral("C"), false},
    };
    for (const Case& c : changes) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(table.change(c.key, c.scanValue, edit), c.changed);
    }
    std::vector<TranslationEntry> rows = all(at);
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0].returnValue.toString(), QStringLiteral("new"));
    EXPECT_TRUE(rows[0].descrip.isNull());
    EXPECT_TRUE(rows[0].unit.isNull());
    EXPECT_EQ(rows[1].returnValue.toString(), QStringLiteral("new"));
    // This row was aimed at twice with the wrong scan value and must still hold everything it was
    // inserted with.
    EXPECT_EQ(rows[2].returnValue.toString(), QStringLiteral("RB"));
    EXPECT_EQ(rows[2].descrip.toString(), QStringLiteral("DB"));
    EXPECT_EQ(rows[3].returnValue.toString(), QStringLiteral("RC"));

    // The order matters: keys[2] must survive the attempt with "C" to be removed later with "B",
    // and the second removal of keys[1] finds no row and returns false instead of failing.
    const Case removals[] = {
        {"a key whose row holds another scan value", keys[2], QStringLiteral("C"), false},
        {"an entry without a scan value", keys[1], QVariant(), true},
        {"the same entry again", keys[1], QVariant(), false},
        {"the entry as shown", keys[2], QStringLiteral("B"), true},
    };
    for (const Case& c : removals) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(table.remove(c.key, c.scanValue), c.changed);
    }
    rows = all(at);
    // Two of the four rows were removed, which leaves the first and the last under their old keys.
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].key, keys[0]);
    EXPECT_EQ(rows[1].key, keys[3]);

    table.removeAll();
    EXPECT_TRUE(all(at).empty());
    // The extent of an empty table can be asked for and has a count of 0.
    EXPECT_EQ(table.extent().count, 0);
}

// Reading by row id over a table with gaps in its row ids, and finding by the start of a
// value without regard to letter case.
inline void readAndFindCases(const QString& at) {
    std::vector<Row> rows;
    for (int i = 0; i < 12; ++i) {
        // The number is padded to two digits, giving Item-00 to Item-11, while the return values
        // run unpadded from Ret0 to Ret11. The prefix searches below depend on this difference.
        rows.push_back({QStringLiteral("Item-%1").arg(i, 2, 10, QChar(u'0')),
                        QStringLiteral("Ret%1").arg(i), QVariant(), 1.0});
    }
    rows.push_back({QStringLiteral("zeta"), QStringLiteral("Omega"), QVariant(), 1.0});
    const std::vector<qint64> keys = insert(at, rows);
    Database db = Database::open(at);
    TranslationTableStore table(db);
    // Gaps: rows 3, 4 and 8 go.
    for (const int gone : {3, 4, 8}) {
        // Removing needs the scan value as well as the key, so both are taken from the same index.
        ASSERT_TRUE(table.remove(keys[static_cast<std::size_t>(gone)],
                                 rows[static_cast<std::size_t>(gone)].scanValue));
    }
    // Turns a position in rows into its row id, so the checks can speak of row 5 whatever ids the
    // database gave out.
    const auto key = [&](int i) { return keys[static_cast<std::size_t>(i)]; };

    // Thirteen rows less three leave ten. The gaps lie in the middle, so the first and last ids
    // stay those of rows 0 and 12.
    const TranslationExtent extent = table.extent(true);
    EXPECT_EQ(extent.count, 10);
    EXPECT_EQ(extent.firstRowId, key(0));
    EXPECT_EQ(extent.lastRowId, key(12));

    // Row 3 is gone, so reading starts at the next row present and returns rows 5, 6 and 7; the
    // start key need not exist.
    const std::vector<TranslationEntry> from = table.entriesFrom(key(3), 3);
    ASSERT_EQ(from.size(), 3U);
    EXPECT_EQ(from[0].key, key(5));
    EXPECT_EQ(from[2].key, key(7));
    EXPECT_EQ(table.firstEntries(2).back().key, key(1));

    struct Step {
        const char* what;
        std::optional<qint64> got;
        std::optional<qint64> want;
    };
    // The second argument is the number of existing rows to pass over: after row 2 come 5, 6, 7
    // and 9, so 0 gives row 5 and 3 gives row 9. A prefix search returns the lowest matching row,
    // here Item-10 before Item-11. "Item-3" finds nothing because the padded name was Item-03, and
    // "ret4" finds nothing because Ret4 went with row 4. The calls run while this array is built;
    // the loop only compares.
    const Step steps[] = {
        {"the next row over a gap", table.rowIdAfter(key(2), 0), key(5)},
        {"two rows on over gaps", table.rowIdAfter(key(2), 3), key(9)},
        {"past the end", table.rowIdAfter(key(12), 0), std::nullopt},
        {"the row before over a gap", table.rowIdBefore(key(9), 0), key(7)},
        {"past the start", table.rowIdBefore(key(0), 0), std::nullopt},
        {"a name's start in other letters", table.findScanValuePrefix(QStringLiteral("iTEM-1")),
         key(10)},
        {"a whole name", table.findScanValuePrefix(QStringLiteral("ZETA")), key(12)},
        {"a start no name has", table.findScanValuePrefix(QStringLiteral("Item-3")), std::nullopt},
        {"a deleted name", table.findScanValuePrefix(QStringLiteral("item-08")), std::nullopt},
        {"a return value's start", table.findReturnValuePrefix(QStringLiteral("oMe")), key(12)},
        {"a return value of a deleted row", table.findReturnValuePrefix(QStringLiteral("ret4")),
         std::nullopt},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.got, s.want);
    }
    EXPECT_TRUE(table.holdsRowId(key(2)));
    EXPECT_FALSE(table.holdsRowId(key(3)));
    // Both ends are left out: between rows 2 and 9 lie 5, 6 and 7. Below row 9 there are six,
    // namely 0, 1, 2, 5, 6 and 7. Deleted rows do not count in either.
    EXPECT_EQ(table.countBetween(key(2), key(9)), 3);
    EXPECT_EQ(table.countBelow(key(9)), 6);

    // Here each field only has to report a positive size; the exact limits are pinned in
    // itemProblemCases.
    const TranslationFieldSizes sizes = table.fieldSizes();
    EXPECT_GT(sizes.scanValue, 0);
    EXPECT_GT(sizes.returnValue, 0);
    EXPECT_GT(sizes.descrip, 0);
}

} // namespace tablestore

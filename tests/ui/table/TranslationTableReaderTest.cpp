// The paged reader of tblScanReturn on a real database file: every row where a full read
// puts it, whichever way the pages are visited, with row ids missing in between; finding
// by scan value and by return value; no lock left behind between reads.
#include "ui/table/TranslationTableReader.h"
#include "TableRows.h"
#include "TempProgramFolder.h"
#include "store/Database.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <vector>

namespace {

class TranslationTableReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
        path = folder.filePath(QStringLiteral("dbscan.mdb"));
    }

    void fill(int n, const std::function<bool(int)>& gone = {}) { tablerows::fill(path, n, gone); }

    std::vector<TranslationEntry> everything() { return tablerows::everything(path); }

    static void expectSame(const TranslationEntry* got, const TranslationEntry& want,
                           long long row) {
        ASSERT_NE(got, nullptr) << "row " << row;
        EXPECT_EQ(got->key, want.key) << "row " << row;
        EXPECT_EQ(got->scanValue, want.scanValue) << "row " << row;
        EXPECT_EQ(got->returnValue, want.returnValue) << "row " << row;
        EXPECT_EQ(got->unit, want.unit) << "row " << row;
        EXPECT_EQ(got->descrip, want.descrip) << "row " << row;
    }

    TempProgramFolder folder;
    QString path;
};

TEST_F(TranslationTableReaderTest, EveryRowWhereAFullReadPutsItWhicheverWayThePagesAreVisited) {
    // Gaps of every kind: single rows, a long stretch, the first and the last rows.
    fill(3000, [](int i) {
        return i % 7 == 3 || (i >= 1200 && i < 1450) || i == 0 || i == 2999 || i == 2998;
    });
    const std::vector<TranslationEntry> all = everything();
    const auto n = static_cast<long long>(all.size());
    ASSERT_GT(n, 2000);

    struct Order {
        const char* name;
        std::vector<long long> rows;
    };
    std::vector<long long> forward(static_cast<std::size_t>(n));
    std::iota(forward.begin(), forward.end(), 0);
    std::vector<long long> backward(forward.rbegin(), forward.rend());
    std::vector<long long> jumps;
    QRandomGenerator random(7);
    jumps.push_back(n - 1);
    for (int i = 0; i < 400; ++i) {
        jumps.push_back(static_cast<long long>(random.bounded(static_cast<quint64>(n))));
    }
    const Order orders[] = {{"forward", forward}, {"backward", backward}, {"jumps", jumps}};
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        TranslationTableReader reader(path, 16);
        reader.reload();
        ASSERT_EQ(reader.count(), n);
        for (long long row : order.rows) {
            expectSame(reader.entry(row), all[static_cast<std::size_t>(row)], row);
        }
        EXPECT_LE(reader.cachedPages(), TranslationTableReader::kCachedPages);
        EXPECT_EQ(reader.entry(n), nullptr);
        EXPECT_EQ(reader.entry(-1), nullptr);
    }
}

TEST_F(TranslationTableReaderTest, TheLastRowsAreReadWithoutTheRowsBeforeThem) {
    fill(2000, [](int i) { return i % 10 == 4; });
    TranslationTableReader reader(path, 50);
    reader.reload();
    EXPECT_EQ(reader.pagesRead(), 1); // the first page comes with the count
    const std::vector<TranslationEntry> all = everything();
    const auto last = static_cast<long long>(all.size()) - 1;
    expectSame(reader.entry(last), all.back(), last);
    EXPECT_EQ(reader.pagesRead(), 2);
    const long long middle = last / 2;
    expectSame(reader.entry(middle), all[static_cast<std::size_t>(middle)], middle);
    EXPECT_EQ(reader.pagesRead(), 3);
}

TEST_F(TranslationTableReaderTest, AnEmptyTableHasNoRows) {
    TranslationTableReader reader(path);
    reader.reload();
    EXPECT_EQ(reader.count(), 0);
    EXPECT_EQ(reader.entry(0), nullptr);
    EXPECT_EQ(reader.findScanValuePrefix(QStringLiteral("S")), std::nullopt);
    EXPECT_EQ(reader.findReturnValuePrefix(QStringLiteral("R")), std::nullopt);
}

TEST_F(TranslationTableReaderTest, FindsByScanValueIgnoringCaseThenByReturnValue) {
    fill(1500, [](int i) { return i % 4 == 1; });
    Database db = Database::open(path);
    db.execute(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue) VALUES "
                              "('abc-123', 'Widget Blue'), ('ABD', 'gadget'), ('Zeta', NULL)"));
    db.close();
    TranslationTableReader reader(path, 32);
    reader.reload();

    struct Case {
        const char* text;
        bool byScan;       // look at scan values only
        const char* found; // scan value of the entry found, null when none
    };
    const Case cases[] = {
        {"ABC", true, "abc-123"},       {"aBd", true, "ABD"},     {"s0012", true, "S0012"},
        {"S120", true, "S1200"},        {"s0001", true, nullptr}, {"widget", true, nullptr},
        {"wIDGET b", false, "abc-123"}, {"GADGET", false, "ABD"}, {"R1499", false, "S1499"},
        {"nothing", false, nullptr},    {"", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<long long> row = reader.findScanValuePrefix(QString::fromUtf8(c.text));
        if (!c.byScan && !row) {
            row = reader.findReturnValuePrefix(QString::fromUtf8(c.text));
        }
        if (!c.found) {
            EXPECT_EQ(row, std::nullopt);
            continue;
        }
        ASSERT_TRUE(row.has_value());
        const TranslationEntry* e = reader.entry(*row);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->scanValue.toString(), QString::fromUtf8(c.found));
    }
}

TEST_F(TranslationTableReaderTest, HoldsNoLockBetweenReadsAndSurvivesRowsDeletedMeanwhile) {
    fill(1000);
    TranslationTableReader reader(path, 20);
    reader.reload();
    ASSERT_NE(reader.entry(500), nullptr);
    // Another program may write at once: nothing of the reader is left open.
    Database other = Database::open(path, 0);
    other.execute(QStringLiteral("BEGIN EXCLUSIVE"));
    other.execute(QStringLiteral("DELETE FROM tblScanReturn WHERE rowid > 900"));
    other.execute(QStringLiteral("COMMIT"));
    other.close();
    // The count is from before; rows that are gone read as none.
    EXPECT_EQ(reader.count(), 1000);
    EXPECT_EQ(reader.entry(950), nullptr);
    EXPECT_NE(reader.entry(10), nullptr);
    reader.reload();
    EXPECT_EQ(reader.count(), 900);
}

TEST_F(TranslationTableReaderTest, TheFirstPageAloneThenTheCountReadApart) {
    fill(40, [](int i) { return i % 6 == 2; });
    const std::vector<TranslationEntry> all = everything();
    // Fewer rows than a page: the first page is the whole table and the count is known.
    TranslationTableReader whole(path, 64);
    EXPECT_TRUE(whole.readFirstPage());
    EXPECT_EQ(whole.count(), static_cast<long long>(all.size()));
    // The cases run in turn on the same table; each change leaves the first page as filled
    // until it is made.
    struct Case {
        const char* name;
        const char* changeBetween; // written after the first page, before the count
    };
    const Case cases[] = {
        {"unchanged", nullptr},
        {"rows added at the end",
         "INSERT INTO tblScanReturn (ScanValue, ReturnValue) VALUES ('Y1', 'y'), ('Y2', 'y')"},
        {"the first rows deleted", "DELETE FROM tblScanReturn WHERE rowid IN (SELECT rowid FROM "
                                   "tblScanReturn ORDER BY rowid LIMIT 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranslationTableReader reader(path, 10);
        EXPECT_FALSE(reader.readFirstPage()); // a full page: more may follow
        EXPECT_EQ(reader.count(), 10);
        expectSame(reader.entry(9), all[9], 9);
        if (c.changeBetween) {
            Database db = Database::open(path);
            db.execute(QString::fromUtf8(c.changeBetween));
        }
        const std::vector<TranslationEntry> now = everything();
        const TranslationTableReader::Extent extent = TranslationTableReader::readExtent(path);
        EXPECT_EQ(extent.count, static_cast<long long>(now.size()));
        reader.setExtent(extent);
        ASSERT_EQ(reader.count(), static_cast<long long>(now.size()));
        // Every row where a full read of the table as it is now puts it.
        for (long long row = reader.count() - 1; row >= 0; --row) {
            expectSame(reader.entry(row), now[static_cast<std::size_t>(row)], row);
        }
    }
}

// After this program deletes an entry the reader closes the row up without counting:
// every row is then where a full read puts it, and the ends it knows are the table's,
// whether the row was the first, one far inside, the last of a page or the last of all.
TEST_F(TranslationTableReaderTest, ARemovedRowClosesUpWithoutACount) {
    fill(700, [](int i) { return i % 7 == 3; }); // 600 rows, row ids missing in between
    for (const long long removed : {0LL, 1LL, 63LL, 64LL, 300LL, 598LL, 599LL}) {
        SCOPED_TRACE(removed);
        TranslationTableReader reader(path, 64);
        reader.reload();
        ASSERT_EQ(reader.count(), 600);
        // Some pages read, as a grid that was scrolled has read them.
        ASSERT_NE(reader.entry(320), nullptr);
        ASSERT_NE(reader.entry(599), nullptr);
        const qint64 key = reader.entry(removed)->key;
        {
            Database db = Database::open(path);
            Statement del =
                db.prepare(QStringLiteral("DELETE FROM tblScanReturn WHERE rowid = ?1"));
            del.bind(1, key);
            del.step();
        }
        reader.rowRemoved(removed);
        const std::vector<TranslationEntry> all = everything();
        ASSERT_EQ(reader.count(), static_cast<long long>(all.size()));
        const std::optional<TranslationTableReader::Extent> known = reader.knownExtent();
        ASSERT_TRUE(known.has_value());
        const TranslationTableReader::Extent extent = TranslationTableReader::readExtent(path);
        EXPECT_EQ(known->count, extent.count);
        EXPECT_EQ(known->firstRowId, extent.firstRowId);
        EXPECT_EQ(known->lastRowId, extent.lastRowId);
        for (long long row = static_cast<long long>(all.size()) - 1; row >= 0; row -= 5) {
            expectSame(reader.entry(row), all[static_cast<std::size_t>(row)], row);
        }
        // The row goes back for the next case.
        Database db = Database::open(path);
        Statement ins = db.prepare(QStringLiteral(
            "INSERT INTO tblScanReturn (rowid, ScanValue, ReturnValue) VALUES (?1, ?2, 'Y')"));
        ins.bind(1, key);
        ins.bind(2, QStringLiteral("back%1").arg(key));
        ins.step();
    }
}

} // namespace

// The paged reader of tblScanReturn on a shared database on a real PostgreSQL server: every
// row where a full read puts it, with row ids missing in between; one kept connection that
// holds no lock or transaction between reads and is replaced when the server drops it;
// finding by scan value (also under a language-aware collation) and by return value.
#include "../TableRows.h"
#include "ExpectAppError.h"
#include "PgServer.h"
#include "TempProgramFolder.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/ServerSchema.h"
#include "store/Settings.h"
#include "ui/table/TranslationTableReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Compares the paged reader with a full read of the same server table, using small pages so that a
// few hundred rows span many of them. The fixture makes a database named after the test and
// empties the table; fill adds rows with chosen numbers left out, and everything supplies the
// expected entries in row order. How the reader treats its connection is seen from outside:
// connectionsOpened counts its attempts, tableFree shows whether a lock was left behind, and some
// tests end its session, rename the table or drop the database. The name built here is also used
// to address that database later.
QString testName() {
    return QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
        .toLower();
}

class TranslationTableReaderServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
        server = PgServer::shared();
        ASSERT_NE(server, nullptr);
        QString error;
        // The test of a server that is gone drops this database by name, so the prefix r_ and
        // testName must stay in step with the DROP statement there.
        uri = server->createDatabase(QStringLiteral("r_") + testName(), &error);
        ASSERT_FALSE(uri.isEmpty()) << error.toStdString();
        initSharedServer(localDatabasePath(), uri);
        Database db = Database::open(uri);
        // The tests compare exact counts and row positions, so the table must start empty.
        db.execute(EngineSql{{}, QStringLiteral("DELETE FROM \"tblScanReturn\"")});
    }

    // Numbers for which gone returns true are missing from the table; without a predicate all n
    // rows stay.
    void fill(const QString& at, int n, const std::function<bool(int)>& gone = {}) {
        tablerows::fill(at, n, gone);
    }

    std::vector<TranslationEntry> everything() { return tablerows::everything(uri); }

    bool tableFree() { return tablerows::serverTableFree(uri); }

    // Ends the server side of every other connection to the test's database.
    void dropOtherConnections() {
        Database db = Database::open(uri);
        // Terminates the sessions of this database except the one running the query, so other
        // databases on the shared server are left alone. The count around the call folds the
        // results into one row, and a single step is enough to run it for all of them.
        Statement st = db.prepareNative(QStringLiteral(
            "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
            "current_database() AND pid <> pg_backend_pid()"));
        ASSERT_TRUE(st.step());
        // At least one session must have been ended; otherwise the reader had kept no connection
        // and the check that follows would prove nothing.
        EXPECT_GE(st.column(0).toLongLong(), 1);
    }

    TempProgramFolder folder;
    PgServer* server = nullptr;
    QString uri;
};

// The unit is compared as null or not and then as a number, because the two reads may deliver
// different variant types. The null check is needed on its own, since a null also converts to 0.0.
// A missing entry ends this function but not the calling test.
void expectSame(const TranslationEntry* got, const TranslationEntry& want, long long row) {
    ASSERT_NE(got, nullptr) << "row " << row;
    EXPECT_EQ(got->key, want.key) << "row " << row;
    EXPECT_EQ(got->scanValue, want.scanValue) << "row " << row;
    EXPECT_EQ(got->returnValue, want.returnValue) << "row " << row;
    EXPECT_EQ(got->unit.isNull(), want.unit.isNull()) << "row " << row;
    EXPECT_EQ(got->unit.toDouble(), want.unit.toDouble()) << "row " << row;
    EXPECT_EQ(got->descrip, want.descrip) << "row " << row;
}

TEST_F(TranslationTableReaderServerTest, EmptyAndOneRowTables) {
    TranslationTableReader empty(uri, 8);
    empty.reload();
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.entry(0), nullptr);
    EXPECT_FALSE(empty.findScanValuePrefix(QStringLiteral("S")));
    EXPECT_EQ(TranslationTableReader::readExtent(uri).count, 0);

    fill(uri, 1);
    TranslationTableReader one(uri, 8);
    // One row does not fill a page of 8, so the first page is known to be the whole table and the
    // count is final without a call to readExtent.
    EXPECT_TRUE(one.readFirstPage());
    EXPECT_EQ(one.count(), 1);
    const TranslationEntry* e = one.entry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->scanValue, QVariant(QStringLiteral("S0000")));
    EXPECT_TRUE(e->unit.isNull());
    EXPECT_TRUE(e->descrip.isNull());
}

TEST_F(TranslationTableReaderServerTest, PagesMatchAFullReadOnOneConnectionThatHoldsNothing) {
    // Leaves out every seventh number and the stretch 200 to 259. That is 100 + 60 rows less the 8
    // counted twice, so 548 of 700 remain and a row number soon differs from its row id.
    fill(uri, 700, [](int i) { return i % 7 == 3 || (i >= 200 && i < 260); });
    const std::vector<TranslationEntry> all = everything();
    const auto n = static_cast<long long>(all.size());

    TranslationTableReader reader(uri, 32);
    // The page of 32 comes back full, so more rows may follow and the count is not yet known. The
    // extent read next supplies the count and both end row ids, which setExtent hands to the
    // reader.
    EXPECT_FALSE(reader.readFirstPage());
    const TranslationTableReader::Extent extent = TranslationTableReader::readExtent(uri);
    EXPECT_EQ(extent.count, n);
    EXPECT_EQ(extent.firstRowId, all.front().key);
    EXPECT_EQ(extent.lastRowId, all.back().key);
    reader.setExtent(extent);
    // The end first (as a scroll bar dragged down), then back and forth.
    for (const long long row : {n - 1, n / 2, 5LL, n - 40, 250LL, 0LL, 613LL % n}) {
        expectSame(reader.entry(row), all[static_cast<std::size_t>(row)], row);
        // Checked after each read while the reader still has its connection, so an open
        // transaction or a kept lock shows at the read that left it.
        EXPECT_TRUE(tableFree()) << "after reading row " << row;
    }
    for (long long row = 0; row < n; row += 37) {
        expectSame(reader.entry(row), all[static_cast<std::size_t>(row)], row);
    }
    // All pages came over one connection. The static readExtent works without this reader and so
    // does not add to its number.
    EXPECT_EQ(reader.connectionsOpened(), 1);
    // The reverse lookup: from an entry's row id back to its row number, past the missing ids.
    EXPECT_EQ(reader.rowOfKey(all[300].key), 300);

    // The server ends the kept connection (a restart, an administrator): the next read
    // takes a new one and nothing is lost.
    dropOtherConnections();
    reader.reload();
    EXPECT_EQ(reader.count(), n);
    expectSame(reader.entry(n - 2), all[static_cast<std::size_t>(n - 2)], n - 2);
    EXPECT_EQ(reader.connectionsOpened(), 2);
    EXPECT_TRUE(tableFree());

    // A read that fails inside its transaction drops the connection: kept, it would hold
    // an aborted transaction that fails every later read.
    {
        Database db = Database::open(uri);
        // Renaming needs the table to itself, so it would block if the reader still held a lock.
        // With the name gone, the next read fails on the server inside its transaction.
        db.execute(
            EngineSql{{}, QStringLiteral("ALTER TABLE \"tblScanReturn\" RENAME TO \"tblGone\"")});
    }
    EXPECT_EQ(expectAppError([&] { reader.reload(); }).number, ErrNo::kTableNotFound);
    {
        Database db = Database::open(uri);
        db.execute(
            EngineSql{{}, QStringLiteral("ALTER TABLE \"tblGone\" RENAME TO \"tblScanReturn\"")});
    }
    reader.reload();
    EXPECT_EQ(reader.count(), n);
    // The first connection was ended by the server and the second dropped after the failed read,
    // so this reload runs on the third.
    EXPECT_EQ(reader.connectionsOpened(), 3);
    EXPECT_TRUE(tableFree());
}

TEST_F(TranslationTableReaderServerTest, AServerThatIsGoneIsNotWaitedForOnEveryRow) {
    fill(uri, 300);
    TranslationTableReader reader(uri, 16);
    // One hour in milliseconds, far longer than the test runs, so the wait cannot end by itself
    // between two reads.
    reader.setReconnectWait(3600 * 1000);
    reader.reload();
    QString error;
    ASSERT_TRUE(server->exec(QStringLiteral("postgres"),
                             QStringLiteral("DROP DATABASE \"r_%1\" WITH (FORCE)").arg(testName()),
                             &error))
        << error.toStdString();
    const int before = reader.connectionsOpened();
    // Starts at row 100, well past the first page of 16 rows that reload may have left in memory,
    // so these reads need the server. Each of the 20 must fail with the connection error.
    for (long long row = 100; row < 300; row += 10) {
        const AppError e = expectAppError([&] { reader.entry(row); });
        EXPECT_EQ(e.number, ErrNo::kServerConnection) << e.description.toStdString();
    }
    // The first failing row makes the one new attempt; the other 19 fail within the wait without
    // trying again.
    EXPECT_EQ(reader.connectionsOpened(), before + 1) << "one try for all those rows";
    // Once the wait is over the server is tried again.
    reader.setReconnectWait(0);
    expectAppError([&] { reader.entry(150); });
    expectAppError([&] { reader.entry(160); });
    // With no wait, both reads try the server: one attempt from the loop and two from here make
    // three more than before.
    EXPECT_EQ(reader.connectionsOpened(), before + 3);
}

TEST_F(TranslationTableReaderServerTest, FindsByScanValueIgnoringCaseAndByReturnValue) {
    // Numbers ending in 1 are left out, so S0121 is missing while S0120 is there.
    fill(uri, 400, [](int i) { return i % 10 == 1; });
    {
        Database db = Database::open(uri);
        db.execute(EngineSql{{},
                             QStringLiteral("INSERT INTO \"tblScanReturn\" (\"ScanValue\", "
                                            "\"ReturnValue\") VALUES ('aB-9', 'Widget Special'), "
                                            "('Ab-1', 'widget spare')")});
    }
    const std::vector<TranslationEntry> all = everything();
    // Takes the expected row from the full read by exact spelling, so aB-9 and Ab-1 are told apart
    // although the searches ignore case.
    const auto rowOf = [&](const QString& scan) -> std::optional<long long> {
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].scanValue.toString() == scan) {
                return static_cast<long long>(i);
            }
        }
        return std::nullopt;
    };
    TranslationTableReader reader(uri, 16);
    reader.reload();
    struct Case {
        const char* prefix;
        std::optional<long long> byScan;
        std::optional<long long> byReturn;
    };
    // Scan values are found in sorted order: "AB-" gives Ab-1 although aB-9 was inserted first.
    // Return values are found in table order: "WIDGET SP" gives aB-9 with "Widget Special",
    // although "widget spare" sorts before it. The characters % and _ stand for themselves; as
    // LIKE wildcards they would match many rows. An empty prefix finds nothing.
    const Case cases[] = {
        {"s0", rowOf(QStringLiteral("S0000")), std::nullopt},
        {"S012", rowOf(QStringLiteral("S0120")), std::nullopt},
        {"s0121", std::nullopt, std::nullopt}, // deleted
        {"AB-", rowOf(QStringLiteral("Ab-1")), std::nullopt},
        {"r39", std::nullopt, rowOf(QStringLiteral("S0039"))},
        {"WIDGET SP", std::nullopt, rowOf(QStringLiteral("aB-9"))},
        {"widget spar", std::nullopt, rowOf(QStringLiteral("Ab-1"))},
        {"%", std::nullopt, std::nullopt},
        {"_0", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString prefix = QString::fromUtf8(c.prefix);
        EXPECT_EQ(reader.findScanValuePrefix(prefix), c.byScan) << c.prefix;
        EXPECT_EQ(reader.findReturnValuePrefix(prefix), c.byReturn) << c.prefix;
    }
    EXPECT_EQ(reader.connectionsOpened(), 1);
    EXPECT_TRUE(tableFree());
}

TEST_F(TranslationTableReaderServerTest, FindsAPrefixUnderACollationThatSkipsPunctuation) {
    // With punctuation weighed last, "a-" and "a" sort alike and "ab" falls between "a-"
    // and "a-z": the first value at or after a prefix need not start with it.
    const QString db = QStringLiteral("r_") + testName() + QStringLiteral("_icu");
    QString error;
    // This second database is made by the test itself, so one left by an earlier run has to be
    // dropped before CREATE DATABASE can succeed.
    ASSERT_TRUE(server->exec(QStringLiteral("postgres"),
                             QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(db), &error))
        << error.toStdString();
    // PostgreSQL accepts a locale other than the template's only when copying template0, so the
    // template has to be named here.
    ASSERT_TRUE(server->exec(QStringLiteral("postgres"),
                             QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 "
                                            "LOCALE_PROVIDER icu ICU_LOCALE 'und-u-ka-shifted'")
                                 .arg(db),
                             &error))
        << error.toStdString();
    const QString icu = server->uri(db);
    // The new database needs its own tables; the one prepared in SetUp plays no part from here on.
    initSharedServer(localDatabasePath(), icu);
    {
        Database d = Database::open(icu);
        d.execute(EngineSql{{}, QStringLiteral("DELETE FROM \"tblScanReturn\"")});
        d.execute(EngineSql{{},
                            QStringLiteral("INSERT INTO \"tblScanReturn\" (\"ScanValue\", "
                                           "\"ReturnValue\") VALUES ('ab', 'one'), ('A-Z', 'two'), "
                                           "('a c', 'three')")});
    }
    TranslationTableReader reader(icu, 16);
    reader.reload();
    // Rows are numbered by insertion: ab is 0, A-Z is 1 and "a c" is 2. A search that stopped at
    // the first value sorted at or after "a-" could meet ab and give up; it has to go on to A-Z,
    // whose text really starts with the prefix.
    EXPECT_EQ(reader.findScanValuePrefix(QStringLiteral("a-")), 1);
    EXPECT_EQ(reader.findScanValuePrefix(QStringLiteral("A ")), 2);
    EXPECT_EQ(reader.findScanValuePrefix(QStringLiteral("AB")), 0);
    // A-Z sorts after "a-y" but does not start with it, so sorting position alone must not count
    // as a hit.
    EXPECT_EQ(reader.findScanValuePrefix(QStringLiteral("a-y")), std::nullopt);
}

TEST_F(TranslationTableReaderServerTest, ProgramSqlComparesWithParametersThatMayBeNull) {
    Database db = Database::open(uri);
    db.execute(EngineSql{{},
                         QStringLiteral("INSERT INTO \"tblScanReturn\" (\"ScanValue\", "
                                        "\"ReturnValue\", \"Unit\") VALUES ('A', 'x', NULL), "
                                        "('B', 'y', 2)")});
    struct Case {
        const char* condition;
        QVariant value;
        long long count;
    };
    // With A holding no unit and B holding 2, each condition matches exactly one row. For a null
    // parameter, = and <> would match none, whereas IS NOT DISTINCT FROM finds A and IS DISTINCT
    // FROM finds B. The extra space and the tab check that the spacing between the keywords does
    // not matter, and "b" finds B because scan values compare without regard to case.
    const Case cases[] = {
        {"\"Unit\" IS NOT DISTINCT FROM $1", QVariant(), 1},
        {"\"Unit\" IS NOT DISTINCT FROM $1", 2.0, 1},
        {"\"Unit\" IS DISTINCT FROM $1", QVariant(), 1},
        {"\"Unit\" IS  DISTINCT\tFROM $1", 2.0, 1},
        {"\"ScanValue\" IS NOT DISTINCT FROM $1", QStringLiteral("b"), 1},
        {"\"Unit\" IS NULL", QVariant(), 1},
    };
    for (const Case& c : cases) {
        Statement st =
            db.prepare(EngineSql{{},
                                 QStringLiteral("SELECT count(*) FROM \"tblScanReturn\" WHERE ") +
                                     QString::fromLatin1(c.condition)});
        // The IS NULL condition has no parameter, so there is nothing to bind for it.
        if (QByteArray(c.condition).contains('$')) {
            st.bind(1, c.value);
        }
        ASSERT_TRUE(st.step()) << c.condition;
        EXPECT_EQ(st.column(0).toLongLong(), c.count) << c.condition;
    }
}

} // namespace

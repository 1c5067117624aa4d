// The translation lookup store on a real dbscan.mdb: what it refuses when scanning starts,
// and that a lookup leaves nothing held that would stand in another program's way.
#include "store/TranslationLookupStore.h"

#include "ExpectAppError.h"
#include "TempProgramFolder.h"
#include "core/AppError.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

// Another program's connection to the same file.
class Other {
public:
    explicit Other(const QString& path) {
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE,
                                  nullptr),
                  SQLITE_OK);
    }
    ~Other() { sqlite3_close_v2(m_db); }
    Other(const Other&) = delete;
    Other& operator=(const Other&) = delete;

    bool exec(const char* sql) {
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* m_db = nullptr;
};

class TranslationLookupStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases()) << "build the delivered databases first";
    }
    QString file() const { return m_folder.filePath(QStringLiteral("dbscan.mdb")); }

    TempProgramFolder m_folder;
};

TEST_F(TranslationLookupStoreTest, ATableOrIndexMissingIsRefusedAtOpenAndRetriedByTheNextLookup) {
    struct Case {
        const char* name;
        const char* breakIt;
        const char* mendIt;
        int number;
    };
    const Case cases[] = {
        {"table missing", "ALTER TABLE tblScanReturn RENAME TO tblElsewhere",
         "ALTER TABLE tblElsewhere RENAME TO tblScanReturn", ErrNo::kTableNotFound},
        // Without its PrimaryKey index the lookup would neither be fast nor, on a server,
        // compare without regard to letter case.
        {"index missing", "DROP INDEX tblScanReturn_PrimaryKey",
         "CREATE UNIQUE INDEX tblScanReturn_PrimaryKey ON tblScanReturn (ScanValue)",
         ErrNo::kNoIndex},
    };
    Other other(file());
    ASSERT_TRUE(other.exec("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) "
                           "VALUES ('Abc', 'xyz', 2.5)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(other.exec(c.breakIt));
        TranslationLookupStore store;
        EXPECT_EQ(expectAppError([&] { store.open(file()); }).number, c.number);
        EXPECT_FALSE(store.isOpen());
        EXPECT_EQ(expectAppError([&] { store.find(QStringLiteral("abc")); }).number, c.number);

        ASSERT_TRUE(other.exec(c.mendIt));
        const std::optional<StoredTranslation> row = store.find(QStringLiteral("ABC"));
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->returnValue, QStringLiteral("xyz"));
        EXPECT_EQ(row->unit, 2.5);
        EXPECT_TRUE(store.isOpen());
    }
}

// Scanning holds the database open all day: a lookup that kept its statement on the row it
// found would keep its shared lock until the next scan, and another program could not write
// meanwhile.
TEST_F(TranslationLookupStoreTest, ALookupHoldsNoLockAfterItAnswers) {
    Other other(file()); // no busy wait: a lock met fails at once
    ASSERT_TRUE(other.exec("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) "
                           "VALUES ('K1', 'one', NULL)"));
    TranslationLookupStore store;
    store.open(file());
    const std::optional<StoredTranslation> row = store.find(QStringLiteral("k1"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->returnValue, QStringLiteral("one"));
    EXPECT_FALSE(row->unit.has_value());

    EXPECT_TRUE(other.exec("UPDATE tblScanReturn SET ReturnValue = 'two' WHERE ScanValue = 'K1'"))
        << "the lookup still holds the database";
    EXPECT_EQ(store.find(QStringLiteral("K1"))->returnValue, QStringLiteral("two"));
}

} // namespace

// The translation table and import errors stores on a shared database on a real PostgreSQL
// server: the same cases as on a file, and what a server cannot do said so.
#include "../TranslationTableStoreCases.h"
#include "PgServer.h"
#include "TempProgramFolder.h"
#include "store/ImportErrorStore.h"
#include "store/MaintenanceStore.h"
#include "store/ServerSchema.h"
#include "store/Settings.h"

#include <functional>

namespace {

// Runs the store cases of TranslationTableStoreCases.h against a PostgreSQL database by handing
// them its URI, and adds tests for import errors and integrity checks. SetUp() creates a database
// named after the running test, lets initSharedServer() build the tables in it and then empties
// tblScanReturn, so the cases begin without entries. The tests written out here open their own
// connection to the same URI and build a store on it.
QString testName() {
    return QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
        .toLower();
}

class TranslationTableStoreServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
        server = PgServer::shared();
        ASSERT_NE(server, nullptr);
        QString error;
        // The prefix ts_ keeps these databases apart from those of other test suites on the same
        // shared server.
        uri = server->createDatabase(QStringLiteral("ts_") + testName(), &error);
        ASSERT_FALSE(uri.isEmpty()) << error.toStdString();
        initSharedServer(localDatabasePath(), uri);
        Database db = Database::open(uri);
        // initSharedServer() copies the local rows along with creating the tables, so the table
        // can be emptied only after it.
        db.execute(EngineSql{{}, QStringLiteral("DELETE FROM \"tblScanReturn\"")});
    }

    TempProgramFolder folder;
    PgServer* server = nullptr;
    QString uri;
};

TEST_F(TranslationTableStoreServerTest, UpsertAddsRefusesAndReplacesIgnoringLetterCase) {
    tablestore::upsertCases(uri);
}

TEST_F(TranslationTableStoreServerTest, AnEntryTooLongOrEmptyIsRefusedAndNothingWritten) {
    tablestore::itemProblemCases(uri);
}

TEST_F(TranslationTableStoreServerTest, ChangesAndDeletesOnlyTheRowAsItWasShown) {
    tablestore::changeAndRemoveCases(uri);
}

TEST_F(TranslationTableStoreServerTest, ReadsByRowIdOverGapsAndFindsByAStart) {
    tablestore::readAndFindCases(uri);
}

TEST_F(TranslationTableStoreServerTest, ImportErrorsAreCountedAndReadAfterAKey) {
    Database db = Database::open(uri);
    // The init step may have brought rows over from the local file; the counts below expect
    // exactly the three added here.
    db.execute(EngineSql{{}, QStringLiteral("DELETE FROM \"tblImportErrors\"")});
    for (int i = 0; i < 3; ++i) {
        Statement st = db.prepare(
            EngineSql{{},
                      QStringLiteral("INSERT INTO \"tblImportErrors\" (\"ErrorDescription\", "
                                     "\"ScanCode\", \"ReturnCode\", \"Unit\") VALUES ($1, $2, $3, "
                                     "$4)")});
        st.bind(1, QStringLiteral("E%1").arg(i));
        st.bind(2, QStringLiteral("S%1").arg(i));
        st.bind(3, QStringLiteral("R%1").arg(i));
        // The middle row gets NULL for Unit, to see that a missing number is read back as null and
        // not as 0.
        st.bind(4, i == 1 ? QVariant() : QVariant(1.5));
        st.step();
    }
    ImportErrorStore errors(db);
    EXPECT_EQ(errors.count(), 3);
    // Reads in pages: at most two rows whose key is greater than the one given. Starting from 0
    // gives E0 and E1.
    const std::vector<ImportErrorRow> first = errors.rowsAfter(0, 2);
    ASSERT_EQ(first.size(), 2U);
    EXPECT_EQ(first[0].errorDescription.toString(), QStringLiteral("E0"));
    EXPECT_TRUE(first[1].unit.isNull());
    // The next page starts from the last key read, not from a count of rows, so it does not matter
    // which numbers the server gave. Only E2 is left, although two rows were asked for.
    const std::vector<ImportErrorRow> rest = errors.rowsAfter(first.back().key, 2);
    ASSERT_EQ(rest.size(), 1U);
    EXPECT_EQ(rest[0].scanCode.toString(), QStringLiteral("S2"));
}

// The engine's integrity check has no counterpart on a server: asked for, it says so
// rather than answering nothing.
TEST_F(TranslationTableStoreServerTest, AnIntegrityCheckOnAServerIsRefusedInWords) {
    Database db = Database::open(uri);
    MaintenanceStore engine(db);
    // Both checks are wrapped in a std::function, so the same expectations can run on them in one
    // loop.
    for (const auto& check : {std::function<void()>([&] { engine.integrityCheck(); }),
                              std::function<void()>([&] { engine.quickCheck(); })}) {
        const AppError e = expectAppError(check);
        EXPECT_EQ(e.number, ErrNo::kInvalidOperation);
        // The text is tested as well as the number, since the words are what tells a user why the
        // check was refused.
        EXPECT_TRUE(e.description.contains(QStringLiteral("on a server")))
            << e.description.toStdString();
    }
}

} // namespace

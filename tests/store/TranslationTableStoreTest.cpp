// The translation table, import errors, preview and maintenance stores on database files.
#include "TempProgramFolder.h"
#include "TranslationTableStoreCases.h"
#include "store/ImportErrorStore.h"
#include "store/MaintenanceStore.h"
#include "store/PreviewStore.h"
#include "store/ReadConnection.h"
#include "store/Settings.h"

#include <QFile>

namespace {

// Runs the table, import error, preview and maintenance stores against an SQLite file and checks
// rows, order, nulls and locking. SetUp puts the file's location in the shared member path and
// empties tblScanReturn, so a test counts just the translations it adds. Four tests hand path to
// case functions in the tablestore namespace; the others work on it directly. SetUp leaves
// tblImportErrors and tblPreview alone, so the tests that use those tables clear them first.
class TranslationTableStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // folder without its databases.
        ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
        path = localDatabasePath();
        Database db = Database::open(path);
        db.execute(QStringLiteral("DELETE FROM tblScanReturn"));
    }

    TempProgramFolder folder;
    QString path;
};

TEST_F(TranslationTableStoreTest, UpsertAddsRefusesAndReplacesIgnoringLetterCase) {
    tablestore::upsertCases(path);
}

TEST_F(TranslationTableStoreTest, AnEntryTooLongOrEmptyIsRefusedAndNothingWritten) {
    tablestore::itemProblemCases(path);
}

TEST_F(TranslationTableStoreTest, ChangesAndDeletesOnlyTheRowAsItWasShown) {
    tablestore::changeAndRemoveCases(path);
}

TEST_F(TranslationTableStoreTest, ReadsByRowIdOverGapsAndFindsByAStart) {
    tablestore::readAndFindCases(path);
}

// A file opens a connection for each read and keeps none.
TEST_F(TranslationTableStoreTest, ReadsOnAFileKeepNoConnection) {
    tablestore::insert(path, {{QStringLiteral("A"), QStringLiteral("R"), QVariant(), 1.0}});
    ReadConnection reads(path);
    // Three runs must count three opened connections: one that was kept and used again would leave
    // the counter at 1.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reads.run([](Database& db) { return TranslationTableStore(db).count(); }), 1);
    }
    EXPECT_EQ(reads.connectionsOpened(), 3);
}

TEST_F(TranslationTableStoreTest, ImportErrorsAreReadInBatchesInTheOrderWritten) {
    Database db = Database::open(path);
    db.execute(QStringLiteral("DELETE FROM tblImportErrors"));
    Statement ins =
        db.prepare(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription, "
                                  "ScanCode, ReturnCode, Unit) VALUES (?1, ?2, ?3, ?4)"));
    for (int i = 0; i < 7; ++i) {
        // SQLite takes new bindings on a stepped statement only after a reset, so this has to come
        // before the binds.
        ins.reset();
        ins.bind(1, QStringLiteral("E%1").arg(i));
        // The nulls sit in different rows, ScanCode in row 2 and Unit in row 3, so that a mix-up
        // of the two columns shows in the checks below.
        ins.bind(2, i == 2 ? QVariant() : QVariant(QStringLiteral("S%1").arg(i)));
        ins.bind(3, QStringLiteral("R'%1").arg(i));
        ins.bind(4, i == 3 ? QVariant() : QVariant(i + 0.5));
        ins.step();
    }
    ImportErrorStore errors(db);
    EXPECT_EQ(errors.count(), 7);
    std::vector<ImportErrorRow> read;
    // Reading starts after key 0, which lies below the keys SQLite gave the new rows.
    qint64 after = 0;
    for (;;) {
        const std::vector<ImportErrorRow> batch = errors.rowsAfter(after, 3);
        read.insert(read.end(), batch.begin(), batch.end());
        // A short batch marks the end: seven rows come as 3, 3 and 1. With a multiple of three,
        // one more, empty batch would end the loop. Leaving here also means that back() below is
        // called on a full batch only.
        if (batch.size() < 3) {
            break;
        }
        after = batch.back().key;
    }
    ASSERT_EQ(read.size(), 7U);
    for (int i = 0; i < 7; ++i) {
        const ImportErrorRow& r = read[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.errorDescription.toString(), QStringLiteral("E%1").arg(i));
        EXPECT_EQ(r.scanCode.isNull(), i == 2);
        EXPECT_EQ(r.returnCode.toString(), QStringLiteral("R'%1").arg(i));
        EXPECT_EQ(r.unit.isNull(), i == 3);
    }
}

TEST_F(TranslationTableStoreTest, ThePreviewIsWalkedByRowIdBothWays) {
    Database db = Database::open(path);
    db.execute(QStringLiteral("DELETE FROM tblPreview"));
    PreviewStore preview(db);
    // On an empty table both ends answer with no entry instead of an error.
    EXPECT_FALSE(preview.first());
    EXPECT_FALSE(preview.last());
    for (const QString& scan :
         {QStringLiteral("P0"), QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")}) {
        Statement st = db.prepare(
            QStringLiteral("INSERT INTO tblPreview (PrevScan, PrevReturn, Unit) VALUES (?1, ?2, "
                           "?3)"));
        st.bind(1, scan);
        st.bind(2, scan + u'r');
        st.bind(3, scan == u"P2" ? QVariant() : QVariant(1.0));
        st.step();
    }
    // Removing P1 leaves a gap in the row ids, so a walk that merely added or subtracted one would
    // miss its neighbour: after P0 must come P2.
    db.execute(QStringLiteral("DELETE FROM tblPreview WHERE PrevScan = 'P1'"));
    // Turns a missing entry into the text (none), so that running off either end is compared like
    // any other step.
    const auto scanOf = [](const std::optional<PreviewEntry>& r) {
        return r ? r->prevScan.toString() : QStringLiteral("(none)");
    };
    const std::optional<PreviewEntry> first = preview.first();
    const std::optional<PreviewEntry> last = preview.last();
    EXPECT_EQ(scanOf(first), QStringLiteral("P0"));
    EXPECT_EQ(scanOf(last), QStringLiteral("P3"));
    const std::optional<PreviewEntry> second = preview.after(first->key);
    EXPECT_EQ(scanOf(second), QStringLiteral("P2"));
    EXPECT_TRUE(second->unit.isNull());
    EXPECT_EQ(second->prevReturn.toString(), QStringLiteral("P2r"));
    EXPECT_EQ(scanOf(preview.after(last->key)), QStringLiteral("(none)"));
    EXPECT_EQ(scanOf(preview.before(last->key)), QStringLiteral("P2"));
    EXPECT_EQ(scanOf(preview.before(first->key)), QStringLiteral("(none)"));
}

TEST_F(TranslationTableStoreTest, MaintenanceChecksCountsAndLocks) {
    tablestore::insert(path, {{QStringLiteral("A"), QStringLiteral("R"), QVariant(), 1.0},
                              {QStringLiteral("B"), QStringLiteral("R"), QVariant(), 1.0}});
    {
        // This scope ends the connections to path before the file is held exclusively further
        // down.
        Database db = Database::open(path);
        MaintenanceStore engine(db);
        EXPECT_EQ(engine.integrityCheck(), QStringLiteral("ok"));
        EXPECT_EQ(engine.quickCheck(), QStringLiteral("ok"));
        EXPECT_EQ(engine.rowCount(QStringLiteral("tblScanReturn")), 2);
        // A closing bracket would end a name quoted in brackets in SQLite; the odd name must be
        // reported as a missing table, not as a syntax error.
        EXPECT_EQ(expectAppError([&] { engine.rowCount(QStringLiteral("a]b")); }).number,
                  ErrNo::kTableNotFound);
        // Without this flag a result that left tblScanReturn out would pass, since the check in
        // the loop would never run.
        bool listed = false;
        for (const auto& [table, rows] : engine.tableRowCounts()) {
            if (table == u"tblScanReturn") {
                listed = true;
                EXPECT_EQ(rows, 2);
            }
        }
        EXPECT_TRUE(listed);
        const QString copy = folder.filePath(QStringLiteral("copy.mdb"));
        // SQLite's VACUUM INTO refuses a target that already has content, so the copy gets a file
        // name of its own.
        engine.vacuumInto(copy);
        Database copied = Database::open(copy);
        EXPECT_EQ(MaintenanceStore(copied).rowCount(QStringLiteral("tblScanReturn")), 2);
    }
    // Held exclusively, the file is closed to every other connection.
    Database held = Database::open(path);
    MaintenanceStore engine(held);
    // SQLite cannot leave write-ahead logging while another connection has the file open, so this
    // comes after the block above and before the exclusive hold.
    EXPECT_EQ(engine.leaveWriteAheadLog(), QStringLiteral("delete"));
    EXPECT_EQ(engine.journalMode(), QStringLiteral("delete"));
    engine.holdExclusively();
    // Opening and reading are both inside the lambda, so the lock error counts whichever of the
    // two meets it.
    EXPECT_EQ(expectAppError([&] {
                  Database other = Database::open(path, 0);
                  TranslationTableStore(other).count();
              }).number,
              ErrNo::kDatabaseLocked);
}

} // namespace

// A running program looks scans up while an import writes the same table: every lookup
// answers at once (it never waits for the import), and every reader sees the table as it
// was before the import or as it is after, never half of it.
#include "ImportFixture.h"
#include "scan/TranslationLookup.h"
#include "store/ImportConnection.h"

#include "core/AppError.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class ConcurrentLookupTest : public ImportFixture {};

constexpr int kItems = 20000;

TEST_F(ConcurrentLookupTest, LookupsDuringAnImportSeeBeforeOrAfterAndNeverWait) {
    {
        Database db = Database::open(dbPath());
        Database::Transaction tx(db);
        Statement st =
            db.prepare(EngineSql{QStringLiteral("INSERT INTO tblScanReturn (ScanValue, "
                                                "ReturnValue, Unit) VALUES (?1, 'before', 1)"),
                                 {}});
        for (int i = 0; i < kItems; ++i) {
            st.bind(1, QStringLiteral("K%1").arg(i));
            st.step();
            st.reset();
        }
        tx.commit();
    }
    QList<QByteArray> items;
    for (int i = 0; i < kItems; ++i) {
        items << item("after", "K" + QByteArray::number(i), "changed by the import");
    }
    const QString path = writeFile(QStringLiteral("items.iif"), iifFile(items));

    std::mutex m;
    std::condition_variable cv;
    bool importing = false; // the import holds its transaction: lookups may begin
    bool midImport = false;
    int lookupsSinceMid = 0;
    std::atomic<bool> stop = false;
    std::atomic<int> failures = 0;
    std::atomic<int> halfSeen = 0;
    QString firstFailure;

    // The program's side: the translation table held open as scanning holds it, and a
    // count of the changed rows read in one statement (one snapshot).
    std::thread reader([&] {
        TranslationLookup lookup;
        lookup.open(dbPath());
        Database counter = Database::open(dbPath());
        counter.setBusyTimeout(TranslationLookup::kLookupBusyTimeoutMs);
        Statement count = counter.prepare(EngineSql{
            QStringLiteral("SELECT count(*) FROM tblScanReturn WHERE ReturnValue = 'after'"), {}});
        {
            // Switching the file's journal at the start takes a moment's lock; lookups
            // begin once the import is writing.
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return importing; });
        }
        while (!stop) {
            try {
                const QString first = lookup.translate(QStringLiteral("K0"), false).value;
                const QString last =
                    lookup.translate(QStringLiteral("k%1").arg(kItems - 1), false).value;
                count.step();
                const qint64 changed = count.column(0).toLongLong();
                count.reset();
                if ((first != u"before" && first != u"after") ||
                    (last != u"before" && last != u"after") ||
                    (changed != 0 && changed != kItems)) {
                    ++halfSeen;
                }
                std::lock_guard lock(m);
                if (midImport) {
                    ++lookupsSinceMid;
                    cv.notify_all();
                }
            } catch (const AppError& e) {
                count.reset();
                std::lock_guard lock(m);
                if (failures++ == 0) {
                    firstFailure = e.description;
                }
                cv.notify_all();
            }
        }
    });

    QString journalDuringImport;
    bool sawBeforeMidImport = false;
    const ImportResult r = ImportIifFile(iifSource(path), target(), [&](const ImportProgress& p) {
        if (p.label != u"Importing File...") {
            return true;
        }
        if (!importing) {
            std::lock_guard lock(m);
            importing = true;
            cv.notify_all();
        }
        if (p.position < p.maximum / 2 || midImport) {
            return true;
        }
        // Half the file is written and not committed: the reader must go on answering,
        // with the old values.
        std::unique_lock lock(m);
        midImport = true;
        const bool answered = cv.wait_for(lock, std::chrono::seconds(60),
                                          [&] { return lookupsSinceMid >= 3 || failures > 0; });
        EXPECT_TRUE(answered) << "no lookup finished while the import was running";
        lock.unlock();
        TranslationLookup probe;
        probe.open(dbPath());
        sawBeforeMidImport = probe.translate(QStringLiteral("K0"), false).value == u"before";
        probe.close();
        Database db = Database::open(dbPath());
        Statement mode = db.prepare(EngineSql{QStringLiteral("PRAGMA journal_mode"), {}});
        mode.step();
        journalDuringImport = mode.column(0).toString();
        return true;
    });
    // The reader goes on across the commit, then stops.
    {
        std::unique_lock lock(m);
        const int seen = lookupsSinceMid;
        cv.wait_for(lock, std::chrono::seconds(60),
                    [&] { return lookupsSinceMid >= seen + 3 || failures > 0; });
    }
    stop = true;
    {
        std::lock_guard lock(m);
        importing = true; // also when the import failed before it began writing
        cv.notify_all();
    }
    reader.join();

    EXPECT_EQ(r.updated, kItems);
    EXPECT_TRUE(midImport);
    EXPECT_EQ(failures.load(), 0) << firstFailure.toStdString();
    EXPECT_EQ(halfSeen.load(), 0);
    EXPECT_TRUE(sawBeforeMidImport);
    EXPECT_EQ(journalDuringImport, QStringLiteral("wal"));

    TranslationLookup after;
    after.open(dbPath());
    EXPECT_EQ(after.translate(QStringLiteral("K0"), false).value, QStringLiteral("after"));
    after.close();
    // With no reader left, the file is back on the rollback journal.
    Database db = Database::open(dbPath());
    Statement mode = db.prepare(EngineSql{QStringLiteral("PRAGMA journal_mode"), {}});
    mode.step();
    EXPECT_EQ(mode.column(0).toString(), QStringLiteral("delete"));
}

TEST_F(ConcurrentLookupTest, SharedDatabaseKeepsTheRollbackJournal) {
    ImportConnection shared(dbPath(), true, 1000);
    EXPECT_FALSE(shared.writeAheadLog());
    Statement mode = shared.db().prepare(EngineSql{QStringLiteral("PRAGMA journal_mode"), {}});
    mode.step();
    EXPECT_EQ(mode.column(0).toString(), QStringLiteral("delete"));
}

} // namespace

// A scan's lookup (Seek on the PrimaryKey of the translation table) on a shared database on
// a PostgreSQL server over loopback, against the same lookup on SQLite in the same run,
// copying the table onto the server, and a custom import of a large file (1,000,000 lines;
// ORVANE_BENCH_IMPORT_LINES sets another count) into the server against the same import
// into SQLite. Starts a throwaway cluster of its own.
#include "PgServer.h"
#include "core/AppError.h"
#include "import/ImportEngine.h"
#include "store/Database.h"
#include "store/ServerSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

// The fill, the key arithmetic and the printed texts share this number. The import file further
// down also depends on it: its line numbers below this match stored rows, those from here on are
// new keys.
constexpr int kRows = 200000;
QString g_sqlite;
QString g_uri;

// The recordset is opened and its index chosen once, ahead of the timed loop. Each iteration then
// costs one Seek on that index and the reading of one field.
void lookups(benchmark::State& state, const QString& path) {
    Database db = Database::open(path);
    Recordset rs = db.openRecordset(QStringLiteral("tblScanReturn"));
    rs.setIndex(QStringLiteral("PrimaryKey"));
    int i = 0;
    for (auto _ : state) {
        // The stored keys are in capitals (ITEM-5) and the ones sought are not (item-5), so the
        // index has to match without regard to letter case.
        rs.Seek(QStringLiteral("="), QStringLiteral("item-%1").arg((i++ * 7919) % kRows));
        if (rs.NoMatch()) {
            state.SkipWithError("a key was not found");
            break;
        }
        benchmark::DoNotOptimize(rs.value(1));
    }
}

void BM_SqliteLookup(benchmark::State& state) {
    lookups(state, g_sqlite);
}
void BM_ServerLookup(benchmark::State& state) {
    lookups(state, g_uri);
}
BENCHMARK(BM_SqliteLookup);
BENCHMARK(BM_ServerLookup);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                // The adjusted time comes in the run's own unit, so it is brought to nanoseconds
                // before it is stored: 2.5 microseconds become 2.5 * 1e3 = 2500. The last branch
                // takes seconds.
                ns[run.run_name.function_name] =
                    run.GetAdjustedRealTime() * (run.time_unit == benchmark::kNanosecond    ? 1.0
                                                 : run.time_unit == benchmark::kMicrosecond ? 1e3
                                                 : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                                            : 1e9);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ns;
};

double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    g_sqlite = dir.filePath(QStringLiteral("dbscan.mdb"));
    if (!QFile::copy(QStringLiteral(ORVANE_BIN_DIR "/dbscan.mdb"), g_sqlite)) {
        std::fprintf(stderr, "no delivered dbscan.mdb in %s\n", ORVANE_BIN_DIR);
        return 1;
    }
    // Sets the permissions outright instead of adding to those copied from the delivered file,
    // which may be read-only.
    QFile::setPermissions(g_sqlite, QFile::ReadOwner | QFile::WriteOwner);
    {
        Database db = Database::open(g_sqlite);
        Database::Transaction tx(db);
        Statement ins = db.prepare(QStringLiteral(
            "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) VALUES (?1, ?2, 1)"));
        for (int i = 0; i < kRows; ++i) {
            ins.bind(1, QStringLiteral("ITEM-%1").arg(i));
            ins.bind(2, QStringLiteral("return %1").arg(i));
            ins.step();
            ins.reset();
        }
        tx.commit();
    }
    PgServer server;
    QString error;
    // The || makes the order count: a database is created only once the server has started, and an
    // empty URI means that this failed. Either way error holds the text to print.
    if (!server.start(&error) ||
        (g_uri = server.createDatabase(QStringLiteral("bench"), &error)).isEmpty()) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    // The clock starts after the cluster and its empty database exist, so copySeconds covers
    // initSharedServer alone.
    const auto started = std::chrono::steady_clock::now();
    initSharedServer(g_sqlite, g_uri);
    const double copySeconds = seconds(started);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.ns["BM_SqliteLookup"];
    if (base > 0) {
        std::printf("\nLookup against %d rows (SQLite = 1.00): server on loopback ratio %.2f\n",
                    kRows, reporter.ns["BM_ServerLookup"] / base);
    }
    std::printf("Copying %d rows onto the server (--init-shared): %.2f s\n", kRows, copySeconds);

    // A custom file: the keys of the stored rows in other letter case (updates), new keys
    // beyond them (adds), every hundredth line a delete and every thousandth an error row.
    const qint64 lines = qEnvironmentVariableIsSet("ORVANE_BENCH_IMPORT_LINES")
                             ? qEnvironmentVariable("ORVANE_BENCH_IMPORT_LINES").toLongLong()
                             : 1000000;
    const QString csv = dir.filePath(QStringLiteral("items.csv"));
    {
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(csv));
            return 1;
        }
        // Lines are gathered here and written once they exceed 1 MiB (1 << 20 bytes), which avoids
        // a write per line. The write after the loop puts out the remainder.
        QByteArray block;
        for (qint64 i = 0; i < lines; ++i) {
            const QByteArray key = "item-" + QByteArray::number(i);
            if (i % 1000 == 999) {
                block += "no scan,\r\n";
            } else if (i % 100 == 99) {
                // A delete is a line with the key in both fields, such as item-99,item-99.
                block += key + "," + key + "\r\n";
            } else {
                // The return value comes first, then the key and the description: R5,item-5,Item
                // number 5. With 1,000,000 lines, 198,000 of these name stored rows and 792,000
                // name new keys.
                block += "R" + QByteArray::number(i) + "," + key + ",Item number " +
                         QByteArray::number(i) + "\r\n";
            }
            if (block.size() > (1 << 20)) {
                f.write(block);
                block.clear();
            }
        }
        f.write(block);
    }
    // Runs the same file into either kind of database and returns the elapsed seconds. The counts
    // go out through result, and isServerUri tells the target which kind it is.
    auto import = [&](const QString& database, ImportResult& result) {
        const auto start = std::chrono::steady_clock::now();
        result = ImportCustomFile(csv, u',',
                                  ImportTarget{database, QString(), Database::isServerUri(database),
                                               Database::kDefaultBusyTimeoutMs});
        return seconds(start);
    };
    ImportResult onSqlite, onServer;
    try {
        // Both imports change their tables, so they come after the copy and the lookups. Each side
        // thus starts from the same rows, and the lookups still find keys that the file deletes.
        const double sqliteSeconds = import(g_sqlite, onSqlite);
        const double serverSeconds = import(g_uri, onServer);
        std::printf("Custom import of %lld lines (SQLite = 1.00, %.2f s): server ratio %.2f "
                    "(%.2f s)\n",
                    static_cast<long long>(lines), sqliteSeconds, serverSeconds / sqliteSeconds,
                    serverSeconds);
        // The counts stand side by side because the time ratio means little unless both imports
        // did the same work.
        std::printf("  added/updated/deleted/rejected: SQLite %lld/%lld/%lld/%lld, server "
                    "%lld/%lld/%lld/%lld\n",
                    onSqlite.added, onSqlite.updated, onSqlite.deleted, onSqlite.rejected,
                    onServer.added, onServer.updated, onServer.deleted, onServer.rejected);
    } catch (const AppError& e) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(e.description));
        return 1;
    }
    return 0;
}

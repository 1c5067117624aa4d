// A scan's translation as scanning does it (TranslationLookup, the table held open while
// scanning is on) from a shared database on a PostgreSQL server over loopback, against the
// same lookup from a SQLite file in the same run. Starts a throwaway cluster of its own.
// Prints the ratio at the end.
#include "PgServer.h"
#include "core/AppError.h"
#include "scan/TranslationLookup.h"
#include "store/Database.h"
#include "store/ServerSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kRows = 20000;
QString g_sqlite;
QString g_uri;

// Opens the lookup once, before the loop. The library starts its clock when the range-for begins,
// so the cost of connecting stays out of the figure.
void translations(benchmark::State& state, const QString& path) {
    TranslationLookup lookup;
    lookup.open(path);
    int i = 0;
    for (auto _ : state) {
        // Rows are stored as item-N and asked for as ITEM-N, so a hit needs a match that ignores
        // letter case.
        const Translation t =
            lookup.translate(QStringLiteral("ITEM-%1").arg((i++ * 7919) % kRows), false);
        if (!t.found) {
            // SkipWithError does not leave a range-for loop by itself, hence the break. The run is
            // marked as failed and RatioReporter keeps no time for it.
            state.SkipWithError("a key was not found");
            break;
        }
        benchmark::DoNotOptimize(t.value);
    }
}

void BM_SqliteTranslate(benchmark::State& state) {
    translations(state, g_sqlite);
}
void BM_ServerTranslate(benchmark::State& state) {
    translations(state, g_uri);
}
// Registration happens before main, while both path strings are still empty. The functions read
// them when they run, so main must set them before RunSpecifiedBenchmarks.
BENCHMARK(BM_SqliteTranslate);
BENCHMARK(BM_ServerTranslate);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates such as a mean are passed over. With repetitions, each one overwrites the
            // last under the same name.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                ns[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ns;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    PgServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cluster: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir dir;
    g_sqlite = dir.filePath(QStringLiteral("dbscan.mdb"));
    if (!QFile::copy(QStringLiteral(ORVANE_BIN_DIR "/dbscan.mdb"), g_sqlite)) {
        std::fprintf(stderr, "no delivered dbscan.mdb in %s\n", ORVANE_BIN_DIR);
        return 1;
    }
    // QFile::copy carries the source's permissions over, so a read-only delivered file would give
    // a copy that the inserts below could not write to.
    QFile::setPermissions(g_sqlite, QFile::permissions(g_sqlite) | QFileDevice::WriteOwner);
    try {
        {
            Database db = Database::open(g_sqlite);
            // One transaction for the whole fill spares a commit per row.
            Database::Transaction t(db);
            Statement st = db.prepare(
                QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue) VALUES (?, ?)"));
            for (int i = 0; i < kRows; ++i) {
                st.bind(1, QStringLiteral("item-%1").arg(i));
                st.bind(2, QStringLiteral("value-%1").arg(i));
                st.step();
                st.reset();
            }
            t.commit();
        }
        g_uri = server.createDatabase(QStringLiteral("bench"), &error);
        // Runs after the commit and outside the block above, so the server receives the filled
        // table and both benchmarks look up the same rows.
        initSharedServer(g_sqlite, g_uri);
    } catch (const AppError& e) {
        std::fprintf(stderr, "setup: %s\n", qPrintable(e.description));
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Indexing a missing name yields 0, so the test on base covers both a benchmark that was
    // filtered out or failed and a division by zero.
    const double base = reporter.ns["BM_SqliteTranslate"];
    if (base > 0 && reporter.ns.count("BM_ServerTranslate") != 0) {
        std::printf("\nA scan's translation against %d rows (SQLite = 1.00): server on loopback "
                    "ratio %.2f\n",
                    kRows, reporter.ns["BM_ServerTranslate"] / base);
    }
    return 0;
}

// How long one scan takes against a 1,000,000-row translation table, from the bytes on the
// scanner's port to the keys handed to the keystroke output (a recorder, so the keyboard is
// not part of the figure), beside a bare SQLite prepared-statement lookup on the same table
// in the same run. Prints the ratios at the end, and the cost of the recent scans history
// as the ratio of a scan with it to one without it.
#include "PtyPair.h"
#include "core/AppSettings.h"
#include "core/Prompter.h"
#include "scan/RecordingKeystrokeOutput.h"
#include "scan/ScanController.h"
#include "store/ProgramFolder.h"
#include "store/SettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000000;
constexpr int kKeyCount = 4096;

// 13-digit codes spread over the key space, as EAN-13 codes of a large catalogue are.
std::string codeFor(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%013lld", 2000000000000LL + static_cast<long long>(i) * 7919);
    return buf;
}

struct Fixture {
    QTemporaryDir dir;
    PtyPair pty;
    RecordingKeystrokeOutput keys;
    RefusingPrompter prompts;
    std::unique_ptr<ScanController> ctl;
    std::vector<std::string> lookupKeys; // random codes that are all in the table
    sqlite3* bare = nullptr;
    sqlite3_stmt* bareLookup = nullptr;
};

Fixture* g_fx = nullptr;

bool check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// Copies the delivered dbscan.mdb and fills its tblScanReturn in one transaction.
bool buildTable(const QString& path) {
    const QString delivered = QStringLiteral(ORVANE_BIN_DIR "/dbscan.mdb");
    if (!QFile::copy(delivered, path)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(delivered));
        return false;
    }
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    bool ok = check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN",
                                 nullptr, nullptr, nullptr),
                    db, "begin");
    sqlite3_stmt* ins = nullptr;
    ok = ok && check(sqlite3_prepare_v2(db,
                                        "INSERT INTO tblScanReturn (ScanValue, ReturnValue, "
                                        "Descrip, Unit) VALUES (?1, ?2, ?3, ?4)",
                                        -1, &ins, nullptr),
                     db, "prepare");
    for (int i = 0; ok && i < kRows; ++i) {
        const std::string code = codeFor(i);
        const std::string value = "ITEM-" + std::to_string(i) + " (case)";
        sqlite3_bind_text(ins, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, "bench item", -1, SQLITE_STATIC);
        sqlite3_bind_double(ins, 4, (i % 4 == 0) ? 12.0 : 1.0);
        ok = check(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    ok = ok && check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "built %d rows in %.2f s\n", kRows, secs);
    return ok;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

bool setUp(Fixture& fx) {
    if (!fx.dir.isValid() || !fx.pty.isOpen()) {
        std::fprintf(stderr, "no temporary folder or pseudo-terminal\n");
        return false;
    }
    const QString dbPath = fx.dir.filePath(QStringLiteral("dbscan.mdb"));
    if (!buildTable(dbPath)) {
        return false;
    }
    QFile ini(fx.dir.filePath(QStringLiteral("transltr.ini")));
    if (!ini.open(QIODevice::WriteOnly)) {
        return false;
    }
    ini.write("COM7=" + fx.pty.slavePath().toUtf8() + "\r\n");
    ini.close();
    setProgramFolders(fx.dir.path(), fx.dir.path());

    AppSettingsRecord& s = appSettings();
    s.ComPort = QStringLiteral("7");
    s.PortSetting = QStringLiteral("9600,N,8,1");
    s.CRLF = true;
    s.ACK = false;
    s.ActivePattern = QStringLiteral("{RetVal}{TAB}{UoM}~");
    s.LocalDatabasePath = dbPath;

    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pick(0, kRows - 1);
    for (int i = 0; i < kKeyCount; ++i) {
        fx.lookupKeys.push_back(codeFor(pick(rng)));
    }

    fx.ctl = std::make_unique<ScanController>(fx.keys, SettingsStore::instance(), fx.prompts);
    fx.ctl->cmdScan_Click();
    if (!fx.ctl->isScanning()) {
        std::fprintf(stderr, "scanning did not start\n");
        return false;
    }
    if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &fx.bare, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(fx.bare,
                           "SELECT ReturnValue, Unit FROM tblScanReturn WHERE ScanValue = ?1 "
                           "COLLATE NOCASE LIMIT 1",
                           -1, &fx.bareLookup, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bare lookup: %s\n", sqlite3_errmsg(fx.bare));
        return false;
    }
    return true;
}

void tearDown(Fixture& fx) {
    fx.ctl.reset();
    sqlite3_finalize(fx.bareLookup);
    sqlite3_close(fx.bare);
    setProgramFolders(QString(), QString());
}

// The baseline: one prepared statement, bind, step, read both columns.
void BM_BareSqliteLookup(benchmark::State& state) {
    Fixture& fx = *g_fx;
    std::size_t i = 0;
    benchmark::IterationCount found = 0;
    for (auto _ : state) {
        const std::string& key = fx.lookupKeys[i++ % fx.lookupKeys.size()];
        sqlite3_bind_text(fx.bareLookup, 1, key.c_str(), static_cast<int>(key.size()),
                          SQLITE_STATIC);
        if (sqlite3_step(fx.bareLookup) == SQLITE_ROW) {
            std::string value(reinterpret_cast<const char*>(sqlite3_column_text(fx.bareLookup, 0)));
            const double unit = sqlite3_column_double(fx.bareLookup, 1);
            benchmark::DoNotOptimize(value);
            benchmark::DoNotOptimize(unit);
            ++found;
        }
        sqlite3_reset(fx.bareLookup);
    }
    if (found != state.iterations()) {
        state.SkipWithError("a key was not found");
    }
    state.SetItemsProcessed(state.iterations());
}

// The lookup scanning does: the translation lookup store's statement, and the rule for
// what it found.
void BM_ReturnValue(benchmark::State& state) {
    Fixture& fx = *g_fx;
    std::vector<QString> keys;
    for (const std::string& k : fx.lookupKeys) {
        keys.push_back(QString::fromStdString(k));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        double unit = 0;
        QString value = fx.ctl->ReturnValue(keys[i++ % keys.size()], unit);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}

// One completed scan: lookup, pattern filled, keystroke string parsed and handed over.
void BM_EmitScan(benchmark::State& state) {
    Fixture& fx = *g_fx;
    std::vector<QString> keys;
    for (const std::string& k : fx.lookupKeys) {
        keys.push_back(QString::fromStdString(k));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        if (fx.ctl->pipeline().take(keys[i++ % keys.size()]) != ScanAnswer::Typed) {
            state.SkipWithError("the scan was not typed");
            break;
        }
        if (fx.keys.sent().size() > 10000) {
            fx.keys.clear();
        }
    }
    fx.keys.clear();
    state.SetItemsProcessed(state.iterations());
}

// The same with the history of recent scans switched off: the difference to BM_EmitScan is
// what keeping the history costs per scan.
void BM_EmitScanNoHistory(benchmark::State& state) {
    ScanHistory& history = g_fx->ctl->history();
    const int capacity = history.capacity();
    history.setCapacity(0);
    BM_EmitScan(state);
    history.setCapacity(capacity);
}

// Keeping one scan in a full history on its own: what the scan path pays for it.
void BM_HistoryAppend(benchmark::State& state) {
    ScanHistory history;
    const QString scan = QString::fromStdString(g_fx->lookupKeys.front());
    const QString value = QStringLiteral("ITEM-1 (case)");
    for (auto _ : state) {
        history.appendTyped(scan, value, 12.0, ScanHistoryOutcome::Translated);
    }
    benchmark::DoNotOptimize(history.size());
    state.SetItemsProcessed(state.iterations());
}

// From the scanner's bytes written to the port until the keys are handed over: the serial
// receive event, CR LF framing and the scan itself.
void BM_PortToKeys(benchmark::State& state) {
    Fixture& fx = *g_fx;
    fx.keys.clear();
    std::size_t i = 0;
    for (auto _ : state) {
        const QByteArray bytes =
            QByteArray::fromStdString(fx.lookupKeys[i++ % fx.lookupKeys.size()]) + "\r\n";
        const qsizetype before = fx.keys.sent().size();
        if (!fx.pty.write(bytes) || !waitUntil([&] { return fx.keys.sent().size() > before; })) {
            state.SkipWithError("the scan never arrived");
            break;
        }
        if (fx.keys.sent().size() > 10000) {
            fx.keys.clear();
        }
    }
    fx.keys.clear();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BareSqliteLookup);
BENCHMARK(BM_ReturnValue);
BENCHMARK(BM_HistoryAppend);
BENCHMARK(BM_EmitScanNoHistory);
BENCHMARK(BM_EmitScan);
BENCHMARK(BM_PortToKeys)->UseRealTime();

// Keeps the real time per iteration of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                nsPerScan[run.run_name.function_name] =
                    run.GetAdjustedRealTime() * (run.time_unit == benchmark::kNanosecond    ? 1.0
                                                 : run.time_unit == benchmark::kMicrosecond ? 1e3
                                                 : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                                            : 1e9);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nsPerScan;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture fx;
    if (!setUp(fx)) {
        return 1;
    }
    g_fx = &fx;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_fx = nullptr;
    tearDown(fx);

    const auto base = reporter.nsPerScan.find("BM_BareSqliteLookup");
    if (base == reporter.nsPerScan.end() || base->second <= 0) {
        return 0;
    }
    std::printf("\nPer scan against %d rows (bare SQLite lookup = 1.00):\n", kRows);
    for (const auto& [name, ns] : reporter.nsPerScan) {
        std::printf("  %-22s %10.2f us  %9.0f lookups/s  ratio %6.2f\n", name.c_str(), ns / 1e3,
                    1e9 / ns, ns / base->second);
    }
    const auto on = reporter.nsPerScan.find("BM_EmitScan");
    const auto off = reporter.nsPerScan.find("BM_EmitScanNoHistory");
    if (on != reporter.nsPerScan.end() && off != reporter.nsPerScan.end() && off->second > 0) {
        std::printf("\nRecent scans history on / off (per emitted scan): ratio %.3f\n",
                    on->second / off->second);
    }
    const auto append = reporter.nsPerScan.find("BM_HistoryAppend");
    if (append != reporter.nsPerScan.end() && off != reporter.nsPerScan.end() && off->second > 0) {
        std::printf("One history append / one emitted scan without it: ratio %.4f\n",
                    append->second / off->second);
    }
    return 0;
}

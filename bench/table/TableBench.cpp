// Opening the translation table window on a 1,000,000-row table against a 10-row one in
// the same run: the time from making the window to its first rows painted, the resident
// memory afterwards, and the paint time of each step while the scroll bar is dragged to
// the end. A long table's count comes after its first rows (it is read on another
// thread meanwhile, while the window already takes input); the time until it is shown is
// printed as well, as wall time and as CPU time of the process. Each opening runs in
// a fresh process of its own (this program started again with --child), after a main
// window has been shown, as in the running program; the medians of several runs are
// printed with the ratios 1M / 10. The same openings then run with the table on a
// PostgreSQL server (a throwaway cluster on loopback, both tables copied onto it), and a
// page read on a connection of its own is set against one on the reader's kept connection.
//   orvane_table_bench [runs]
#include "PgServer.h"
#include "core/AppError.h"
#include "core/AppSettings.h"
#include "store/Database.h"
#include "store/ProgramFolder.h"
#include "store/ServerSchema.h"
#include "ui/common/QtPrompter.h"
#include "ui/table/TranslationTableModel.h"
#include "ui/table/frmDataEntry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kScrollSteps = 200;

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

bool buildTable(const QString& folder, int rows) {
    const QString path = folder + QStringLiteral("/dbscan.mdb");
    if (!QFile::copy(QStringLiteral(ORVANE_BIN_DIR "/dbscan.mdb"), path)) {
        std::fprintf(stderr, "cannot copy the delivered dbscan.mdb (build orvane_databases)\n");
        return false;
    }
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        return false;
    }
    bool ok =
        sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* ins = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, "
                                  "Unit) VALUES (?1, ?2, ?3, ?4)",
                                  -1, &ins, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < rows; ++i) {
        char code[32];
        std::snprintf(code, sizeof code, "%013lld",
                      2000000000000LL + static_cast<long long>(i) * 7919);
        const std::string value = "ITEM-" + std::to_string(i);
        const std::string descrip = "Catalogue item number " + std::to_string(i);
        sqlite3_bind_text(ins, 1, code, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, descrip.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 4, 1.0 + i % 12);
        ok = sqlite3_step(ins) == SQLITE_DONE;
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    // Some rows deleted, as a table that has been edited has gaps in its row ids.
    ok = ok && sqlite3_exec(db, "DELETE FROM tblScanReturn WHERE rowid % 1000 = 500; COMMIT",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// CPU time of this process in milliseconds: on a busy machine the wall time also holds
// the waits for a core, which this does not.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One opening in this process; prints "key=value" pairs.
int child(const QString& folder, const QString& uri) {
    setProgramFolders(folder, folder);
    if (!uri.isEmpty()) {
        appSettings().IsDBShared = true;
        appSettings().SharedDataBase = uri;
    }
    QtPrompter prompts;
    setPrompter(&prompts);

    // The program's main window is up before the table window opens.
    QMainWindow mainWindow;
    mainWindow.menuBar()->addMenu(QStringLiteral("&Data"));
    auto* central = new QWidget(&mainWindow);
    auto* column = new QVBoxLayout(central);
    column->addWidget(new QLabel(QStringLiteral("Return pattern"), central));
    auto* table = new QTableView(central);
    column->addWidget(table);
    mainWindow.setCentralWidget(central);
    mainWindow.show();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
    }
    mainWindow.hide();
    QApplication::processEvents();
    const long baseKb = residentKb();

    QElapsedTimer clock;
    const double cpuStart = cpuMs();
    clock.start();
    auto* window = new frmDataEntry;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->Form_Load();
    PaintCounter counter;
    window->grid()->viewport()->installEventFilter(&counter);
    window->show();
    while (counter.paints == 0) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double openMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double openCpuMs = cpuMs() - cpuStart;
    // A long table is counted while its first rows are shown; the count comes after.
    while (window->countPending()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double countedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double countedCpuMs = cpuMs() - cpuStart;
    const long openKb = residentKb();

    // Dragging the scroll bar from the top to the end, one paint per step.
    QScrollBar* bar = window->scrollBar();
    std::vector<double> steps;
    for (int i = 1; i <= kScrollSteps; ++i) {
        clock.restart();
        bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / kScrollSteps));
        window->grid()->viewport()->repaint();
        steps.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    const long scrolledKb = residentKb();
    // Where the opening's time goes: the count and the first page alone.
    const double readCpuStart = cpuMs();
    clock.restart();
    TranslationTableReader reader(uri.isEmpty() ? folder + QStringLiteral("/dbscan.mdb") : uri);
    reader.reload();
    const double readMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double readCpuMs = cpuMs() - readCpuStart;
    const double worst = *std::max_element(steps.begin(), steps.end());
    std::printf("rows=%lld open_ms=%.2f counted_ms=%.2f open_cpu_ms=%.2f counted_cpu_ms=%.2f "
                "read_ms=%.2f read_cpu_ms=%.2f base_kb=%ld "
                "open_kb=%ld scrolled_kb=%ld "
                "step_median_ms=%.3f "
                "step_max_ms=%.3f\n",
                window->model()->entryCount(), openMs, countedMs, openCpuMs, countedCpuMs, readMs,
                readCpuMs, baseKb, openKb, scrolledKb, median(steps), worst);
    window->close();
    setPrompter(nullptr);
    return 0;
}

std::map<std::string, double> parse(const QByteArray& line) {
    std::map<std::string, double> out;
    for (const QByteArray& pair : line.trimmed().split(' ')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0) {
            out[pair.left(eq).toStdString()] = pair.mid(eq + 1).toDouble();
        }
    }
    return out;
}

using Results = std::map<std::string, std::vector<double>>;

// Runs the openings of one database in fresh processes; false when one fails.
bool openings(const QString& folder, const QString& uri, int runs, Results& out) {
    for (int run = 0; run < runs; ++run) {
        QProcess p;
        QStringList args{QStringLiteral("--child"), folder};
        if (!uri.isEmpty()) {
            args << uri;
        }
        p.start(QCoreApplication::applicationFilePath(), args);
        if (!p.waitForFinished(300000) || p.exitCode() != 0) {
            std::fprintf(stderr, "an opening failed: %s\n", p.readAllStandardError().constData());
            return false;
        }
        for (const auto& [key, value] : parse(p.readAllStandardOutput())) {
            out[key].push_back(value);
        }
    }
    return true;
}

// The table window on a server: both tables copied onto a throwaway cluster, then opened
// as above; and the cost of a page read on a new connection against the kept one.
int serverCase(const QString& small, const QString& large, int runs) {
    PgServer server;
    QString error;
    const QString smallUri = server.start(&error)
                                 ? server.createDatabase(QStringLiteral("table_small"), &error)
                                 : QString();
    const QString largeUri = smallUri.isEmpty()
                                 ? QString()
                                 : server.createDatabase(QStringLiteral("table_large"), &error);
    if (largeUri.isEmpty()) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    try {
        initSharedServer(small + QStringLiteral("/dbscan.mdb"), smallUri);
        initSharedServer(large + QStringLiteral("/dbscan.mdb"), largeUri);
        Database db = Database::open(largeUri);
        db.execute(QStringLiteral("DELETE FROM tblScanReturn WHERE rowid % 1000 = 500"));
        db.execute(QStringLiteral("VACUUM ANALYZE tblScanReturn"));
    } catch (const AppError& e) {
        std::fprintf(stderr, "copying onto the server: %s\n", qPrintable(e.description));
        return 1;
    }
    Results smallResults;
    Results largeResults;
    for (int run = 0; run < runs; ++run) {
        if (!openings(small, smallUri, 1, smallResults) ||
            !openings(large, largeUri, 1, largeResults)) {
            return 1;
        }
    }
    const auto ratio = [&](const char* key) {
        const double base = median(smallResults[key]);
        return base > 0 ? median(largeResults[key]) / base : 0.0;
    };
    std::printf("\nThe same with the table on a PostgreSQL server on loopback\n");
    std::printf("  %-38s %12s %12s %8s\n", "", "10 rows", "1M rows", "1M/10");
    for (const auto& [label, key] :
         {std::pair{"open to first rows painted (ms)", "open_ms"},
          std::pair{"open to the count shown (ms)", "counted_ms"},
          std::pair{"  count and first page alone (ms)", "read_ms"},
          std::pair{"scroll step to paint, median (ms)", "step_median_ms"},
          std::pair{"scroll step to paint, slowest (ms)", "step_max_ms"}}) {
        std::printf("  %-38s %12.2f %12.2f %8.2f\n", label, median(smallResults[key]),
                    median(largeResults[key]), ratio(key));
    }
    std::printf("  %-38s %12.0f %12.0f %8.2f\n", "resident memory after scrolling (kB)",
                median(smallResults["scrolled_kb"]), median(largeResults["scrolled_kb"]),
                ratio("scrolled_kb"));

    // Pages far apart in the 1M table: each on a connection of its own, then on the kept one.
    constexpr int kReads = 40;
    TranslationTableReader kept(largeUri);
    kept.reload();
    const long long rows = kept.count();
    const auto rowAt = [rows](int i) { return (rows - 1) * i / kReads; };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kReads; ++i) {
        Database db = Database::open(largeUri);
        Statement st = db.prepare(QStringLiteral("SELECT rowid, ScanValue, ReturnValue, Unit, "
                                                 "Descrip FROM tblScanReturn WHERE rowid >= ?1 "
                                                 "ORDER BY rowid LIMIT 256"));
        st.bind(1, rowAt(i));
        while (st.step()) {
        }
    }
    const double ownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6 / kReads;
    clock.restart();
    for (int i = 0; i < kReads; ++i) {
        kept.entry(rowAt(i));
    }
    const double keptMs = static_cast<double>(clock.nsecsElapsed()) / 1e6 / kReads;
    std::printf("  page read on its own connection %.2f ms, on the kept one %.2f ms: ratio %.1f "
                "(%d connections for %d reads)\n",
                ownMs, keptMs, keptMs > 0 ? ownMs / keptMs : 0.0, kept.connectionsOpened(),
                kReads + 1);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--child") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        QApplication app(argc, argv);
        return child(QString::fromLocal8Bit(argv[2]),
                     argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString());
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small"));
    const QString large = dir.filePath(QStringLiteral("large"));
    if (!dir.isValid() || !QDir().mkpath(small) || !QDir().mkpath(large) ||
        !buildTable(small, 10) || !buildTable(large, 1000000)) {
        std::fprintf(stderr, "cannot build the tables\n");
        return 1;
    }

    std::map<QString, std::map<std::string, std::vector<double>>> results;
    for (int run = 0; run < runs; ++run) {
        for (const QString& folder : {small, large}) {
            QProcess p;
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), folder});
            if (!p.waitForFinished(120000) || p.exitCode() != 0) {
                std::fprintf(stderr, "an opening failed: %s\n",
                             p.readAllStandardError().constData());
                return 1;
            }
            for (const auto& [key, value] : parse(p.readAllStandardOutput())) {
                results[folder][key].push_back(value);
            }
        }
    }

    const auto m = [&](const QString& folder, const char* key) {
        return median(results[folder][key]);
    };
    const auto ratio = [&](const char* key) {
        const double base = m(small, key);
        return base > 0 ? m(large, key) / base : 0.0;
    };
    std::printf("Translation table window, %d runs each (medians), %.0f rows against %.0f\n", runs,
                m(large, "rows"), m(small, "rows"));
    std::printf("  %-38s %12s %12s %8s\n", "", "10 rows", "1M rows", "1M/10");
    std::printf("  %-38s %12.1f %12.1f %8.2f\n", "open to first rows painted (ms)",
                m(small, "open_ms"), m(large, "open_ms"), ratio("open_ms"));
    std::printf("  %-38s %12.1f %12.1f %8.2f\n", "open to the count shown (ms)",
                m(small, "counted_ms"), m(large, "counted_ms"), ratio("counted_ms"));
    std::printf("  %-38s %12.1f %12.1f %8.2f\n", "  count and first page alone (ms)",
                m(small, "read_ms"), m(large, "read_ms"), ratio("read_ms"));
    std::printf("  %-38s %12.1f %12.1f %8.2f\n", "open, CPU time of the process (ms)",
                m(small, "open_cpu_ms"), m(large, "open_cpu_ms"), ratio("open_cpu_ms"));
    std::printf("  %-38s %12.1f %12.1f %8.2f\n", "open to the count shown, CPU time (ms)",
                m(small, "counted_cpu_ms"), m(large, "counted_cpu_ms"), ratio("counted_cpu_ms"));
    std::printf("  %-38s %12.1f %12.1f %8.2f\n", "  count and first page alone (ms)",
                m(small, "read_cpu_ms"), m(large, "read_cpu_ms"), ratio("read_cpu_ms"));
    std::printf("  %-38s %12.0f %12.0f %8.2f\n", "resident memory after opening (kB)",
                m(small, "open_kb"), m(large, "open_kb"), ratio("open_kb"));
    std::printf("  %-38s %12.0f %12.0f %8.2f\n", "resident memory after scrolling (kB)",
                m(small, "scrolled_kb"), m(large, "scrolled_kb"), ratio("scrolled_kb"));
    std::printf("  %-38s %12.0f %12.0f %8.2f\n", "  of which before opening (kB)",
                m(small, "base_kb"), m(large, "base_kb"), ratio("base_kb"));
    std::printf("  %-38s %12.3f %12.3f %8.2f\n", "scroll step to paint, median (ms)",
                m(small, "step_median_ms"), m(large, "step_median_ms"), ratio("step_median_ms"));
    std::printf("  %-38s %12.3f %12.3f %8.2f\n", "scroll step to paint, slowest (ms)",
                m(small, "step_max_ms"), m(large, "step_max_ms"), ratio("step_max_ms"));
    std::printf("Goals: open 1M/10 <= 2.00, memory 1M/10 <= 1.50\n");
    return serverCase(small, large, runs);
}

// How long compacting and backing up a 1,000,000-row local database take, each as a ratio
// to the sqlite3 tool's `VACUUM INTO` of the same file measured in the same run. Ours does
// more than the tool: it reserves the database, checks the copy (integrity check, row
// counts), writes it through to the disk and renames it into place.
#include "maintenance/LocalDatabaseMaintenance.h"
#include "maintenance/MaintenanceFiles.h"
#include "store/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 1000000;
constexpr int kRounds = 3;

// Sorts its own copy and needs at least one value; three rounds give the middle one, so a single
// slow round does not move the result.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Inserts all rows in one transaction through one prepared statement. A transaction per row would
// make SQLite sync to the disk each time.
void fill(const QString& path) {
    Database db = Database::open(path);
    Database::Transaction tx(db);
    Statement ins = db.prepare(
        QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) VALUES "
                       "(?1, ?2, ?3, ?4)"));
    for (int i = 0; i < kRows; ++i) {
        // SQLite refuses new values on a statement that has been stepped and not reset, so this
        // comes before the binds.
        ins.reset();
        // The cast widens i before the multiplication: the last row needs 999,999 * 7919 =
        // 7,918,992,081, which does not fit in 32 bits.
        ins.bind(1, QStringLiteral("%1").arg(2000000000000LL + qint64(i) * 7919));
        ins.bind(2, QStringLiteral("ITEM-%1").arg(i));
        ins.bind(3, QStringLiteral("Item number %1 of the catalogue").arg(i));
        ins.bind(4, 1.0);
        ins.step();
    }
    tx.commit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("dbscan.mdb"));
    if (!QFile::copy(QStringLiteral(ORVANE_BIN_DIR "/dbscan.mdb"), local)) {
        std::fprintf(stderr, "the delivered dbscan.mdb is missing; build the databases first\n");
        return 1;
    }
    // The copy inherits the permissions of the delivered file, so write access for the owner is
    // added before fill opens it.
    QFile::setPermissions(local, QFile::permissions(local) | QFileDevice::WriteOwner);
    std::printf("filling %d rows...\n", kRows);
    fill(local);
    std::printf("database: %.1f MB\n", double(QFile(local).size()) / 1e6);

    MaintenanceFiles files;
    LocalDatabaseMaintenance maintenance(local, files);
    // Ignores the progress reports, so no printing gets into the measured times.
    const StepReport quiet = [](const QString&, int, int) {};
    const QString toolOut = dir.filePath(QStringLiteral("tool.mdb"));
    const QString backup = dir.filePath(QStringLiteral("backup.mdb"));
    std::vector<double> tool, compact, backupTimes;
    for (int round = 0; round < kRounds; ++round) {
        // VACUUM INTO fails when its target already holds data, so the output of the previous
        // round is removed, before the clock starts.
        QFile::remove(toolOut);
        QElapsedTimer t;
        t.start();
        // The time includes starting the sqlite3 process, while our two steps run inside this one.
        const int rc = QProcess::execute(QStringLiteral("sqlite3"),
                                         {local, QStringLiteral("VACUUM INTO '%1'").arg(toolOut)});
        tool.push_back(double(t.nsecsElapsed()) / 1e6);
        if (rc != 0) {
            std::fprintf(stderr, "sqlite3 failed (%d); is the sqlite3 tool installed?\n", rc);
            return 1;
        }
        t.restart();
        // Works on the very file the tool has just read, so from the second round on all three
        // start from a compacted database.
        maintenance.compact(false, quiet);
        compact.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        maintenance.backupTo(backup, quiet);
        backupTimes.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double base = median(tool);
    std::printf("sqlite3 VACUUM INTO: %8.0f ms (median of %d)\n", base, kRounds);
    std::printf("compact:             %8.0f ms  ratio %.2f\n", median(compact),
                median(compact) / base);
    std::printf("backup:              %8.0f ms  ratio %.2f\n", median(backupTimes),
                median(backupTimes) / base);
    return 0;
}

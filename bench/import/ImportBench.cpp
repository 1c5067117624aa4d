// How long the import engine takes for 1,000,000 items, beside sqlite3's own .import of the
// same rows into the same schema in the same run:
//   - an IIF item export (QuickBooks layout, 37 columns) into an empty table, then again
//     into the full table (every line an update);
//   - a comma-separated file of return, scan and description, the same two ways;
//   - the previews of both files, which read them with the import's own reader.
// Prints the times and the ratios. Needs the sqlite3 command-line program.
//
//   orvane_import_bench [lines]     (default 1000000)
#include "core/AppError.h"
#include "import/ImportEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

// ORVANE_BIN_DIR has to be a string literal set at build time, since it is joined to the file name
// by literal concatenation. freshDatabase copies kDelivered for each target, while kAccsys is
// handed to the engine in place.
const QString kDelivered = QStringLiteral(ORVANE_BIN_DIR "/dbscan.mdb");
const QString kAccsys = QStringLiteral(ORVANE_BIN_DIR "/accsys.mdb");

// Processor time (user and system) of this process and its finished children.
double cpuSeconds() {
    double total = 0;
    // RUSAGE_CHILDREN covers only children that have ended and been waited for. QProcess::execute
    // does wait, so the sqlite3 run is fully counted when seconds() takes its second reading.
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        // Whole seconds and microseconds are added up apart and then joined: 1 s + 250,000 us of
        // user time and 0 s + 500,000 us of system time add 1.75.
        total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// Wall-clock and processor time of one step. On a machine shared with other work the
// processor time is the steadier figure; both are printed.
struct Times {
    double wall = 0;
    double cpu = 0;
};

// Runs f once and returns the differences of both clocks. An exception from f passes straight
// through to the handler in main, so a failed step yields no time.
Times seconds(const std::function<void()>& f) {
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    f();
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpuStart};
}

// Row 0 gives 2000000000000 and row 1 gives 2000000007919. Different rows get different codes, so
// the first import adds rows and the second meets the same keys again.
QByteArray code(long long i) {
    // 13-digit codes spread over the key space, as a large catalogue's EAN-13 codes are.
    return QByteArray::number(2000000000000LL + i * 7919);
}

// Holds paths only. The files lie in the QTemporaryDir passed to writeFiles, so they last no
// longer than that object.
struct Files {
    QString iif;
    QString csv;
    QString tsv; // the same rows as tblScanReturn holds them, for sqlite3 .import
};

// Writes row i to all three files in the same pass, so the engine and sqlite3 get the same data in
// the same order. The QFile objects close on return, which flushes them before anyone reads the
// paths.
Files writeFiles(const QTemporaryDir& dir, long long lines) {
    Files f{dir.filePath(QStringLiteral("items.iif")), dir.filePath(QStringLiteral("items.csv")),
            dir.filePath(QStringLiteral("items.tsv"))};
    QFile iif(f.iif);
    QFile csv(f.csv);
    QFile tsv(f.tsv);
    if (!iif.open(QIODevice::WriteOnly) || !csv.open(QIODevice::WriteOnly) ||
        !tsv.open(QIODevice::WriteOnly)) {
        throw AppError(ErrNo::kPathFileAccessError, QStringLiteral("cannot write the files"));
    }
    // The !INVITEM line names the columns for the INVITEM rows below, so both must keep the same
    // number and order of fields.
    iif.write("!HDR\tPROD\tVER\tREL\tIIFVER\tDATE\tTIME\tACCNTNT\tACCNTNTSPLITTIME\r\n"
              "HDR\tQuickBooks Pro\tVersion 19.0\tRelease R1P\t1\t2024-01-02\t1704200000\tN\t0\r\n"
              "!CUSTITEMDICT\tINDEX\tLABEL\tCUSTOMER\tVENDOR\tEMPLOYEE\r\n"
              "!ENDCUSTITEMDICT\r\n"
              "!INVITEM\tNAME\tREFNUM\tTIMESTAMP\tINVITEMTYPE\tDESC\tPURCHASEDESC\tACCNT\t"
              "ASSETACCNT\tCOGSACCNT\tQNTY\tQNTY\tPRICE\tCOST\tTAXABLE\tSALESTAXCODE\tPAYMETH\t"
              "TAXVEND\tPREFVEND\tREORDERPOINT\tEXTRA\tCUSTFLD1\tCUSTFLD2\tCUSTFLD3\tCUSTFLD4\t"
              "CUSTFLD5\tDEP_TYPE\tISPASSEDTHRU\tHIDDEN\tDELCOUNT\tUSEID\tISNEW\tPO_NUM\t"
              "SERIALNUM\tWARRANTY\tLOCATION\tVENDOR\r\n");
    QByteArray iifBuf;
    QByteArray csvBuf;
    QByteArray tsvBuf;
    for (long long i = 0; i < lines; ++i) {
        const QByteArray scan = code(i);
        const QByteArray name = "Item " + QByteArray::number(i);
        const QByteArray desc = "Description of item " + QByteArray::number(i);
        // The tabs place the values: the scan code has to land in field 22, under CUSTFLD1,
        // because main names that column in its IifSource. An added or dropped tab would shift it
        // into a neighbour.
        iifBuf += "INVITEM\t" + name + '\t' + QByteArray::number(i + 1) +
                  "\t1704200000\tINVENTORY\t" + desc +
                  "\t\tSales\tInventory Asset\tCost of Goods Sold\t12\t0\t9.99\t4.5\tY\tTax\t\t"
                  "\tVendor A\t5\t\t" +
                  scan + "\t\t\t\t\t0\tN\tN\t0\tN\tN\t\t\t\t\t\r\n";
        // No quoting is needed, as none of the generated values contains a comma, a quote or a
        // line break.
        csvBuf += name + ',' + scan + ',' + desc + "\r\n";
        // sqlite3 fills an existing table by position, so this row supplies a value for each
        // column in table order, including the empty fourth one.
        tsvBuf += scan + '\t' + name + '\t' + desc + "\t\t1\n";
        // The IIF row is the longest of the three, so testing its buffer alone also bounds the
        // other two. At about 1 MiB all are written out, which keeps memory flat however many
        // lines are asked for.
        if (iifBuf.size() > (1 << 20)) {
            iif.write(iifBuf);
            csv.write(csvBuf);
            tsv.write(tsvBuf);
            iifBuf.clear();
            csvBuf.clear();
            tsvBuf.clear();
        }
    }
    // Writes what is left since the last full block; a small run gets here with all its rows still
    // in the buffers.
    iif.write(iifBuf);
    csv.write(csvBuf);
    tsv.write(tsvBuf);
    return f;
}

QString freshDatabase(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    // QFile::copy does not overwrite, so an older file of that name has to go first.
    QFile::remove(path);
    if (!QFile::copy(kDelivered, path)) {
        throw AppError(ErrNo::kPathFileAccessError, QStringLiteral("cannot copy ") + kDelivered);
    }
    // The copy takes over the permissions of the delivered file, which may be read-only; the
    // imports need to write to it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Line buffering shows each progress line as soon as it is complete, even when the output goes
    // to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const long long lines = argc > 1 ? std::atoll(argv[1]) : 1000000;
    QTemporaryDir dir;
    try {
        std::printf("writing %lld-line files...\n", lines);
        const Files files = writeFiles(dir, lines);

        const QString baseDb = freshDatabase(dir, QStringLiteral("sqlite3.mdb"));
        int sqliteStatus = -1;
        const Times baseline = seconds([&] {
            // The -cmd option runs before the .import argument, so the tab separator is already
            // set when the file is read.
            sqliteStatus = QProcess::execute(
                QStringLiteral("sqlite3"),
                {QStringLiteral("-cmd"), QStringLiteral(".mode tabs"), baseDb,
                 QStringLiteral(".import ") + files.tsv + QStringLiteral(" tblScanReturn")});
        });
        // Checked outside the timed lambda. Going on after a failure would divide every later time
        // by a meaningless baseline.
        if (sqliteStatus != 0) {
            std::fprintf(stderr, "sqlite3 .import failed (status %d): is sqlite3 installed?\n",
                         sqliteStatus);
            return 1;
        }

        const IifSource iif{files.iif, QStringLiteral("QuickBooks"), QStringLiteral("CUSTFLD1"),
                            QStringLiteral("NAME")};
        const ImportTarget iifTarget{freshDatabase(dir, QStringLiteral("iif.mdb")), kAccsys, false,
                                     5000};
        ImportResult r;
        const Times iifEmpty = seconds([&] { r = ImportIifFile(iif, iifTarget); });
        std::printf("IIF into the empty table: added %lld\n", static_cast<long long>(r.added));
        // Must follow the first run on the same iifTarget: the codes are in the table by now,
        // which turns the additions into updates.
        const Times iifFull = seconds([&] { r = ImportIifFile(iif, iifTarget); });
        std::printf("IIF into the full table: updated %lld\n", static_cast<long long>(r.updated));

        // A database of its own, so that the rows of the IIF import do not turn the first CSV run
        // into updates.
        const ImportTarget csvTarget{freshDatabase(dir, QStringLiteral("csv.mdb")), kAccsys, false,
                                     5000};
        const Times csvEmpty = seconds([&] { r = ImportCustomFile(files.csv, u',', csvTarget); });
        std::printf("CSV into the empty table: added %lld\n", static_cast<long long>(r.added));
        const Times csvFull = seconds([&] { r = ImportCustomFile(files.csv, u',', csvTarget); });
        std::printf("CSV into the full table: updated %lld\n", static_cast<long long>(r.updated));
        const QString previewDb = freshDatabase(dir, QStringLiteral("preview.mdb"));
        qint64 rows = 0;
        const Times csvPreview =
            seconds([&] { rows = LoadDelimitedPreview(files.csv, u',', previewDb); });
        std::printf("CSV preview: %lld rows\n", static_cast<long long>(rows));
        const Times iifPreview = seconds([&] { rows = LoadIifPreview(iif, previewDb, kAccsys); });
        std::printf("IIF preview: %lld rows\n", static_cast<long long>(rows));

        std::printf("\n%-32s %8s %6s %8s %6s\n", "", "wall", "ratio", "cpu", "ratio");
        std::printf("%-32s %7.2fs %6s %7.2fs %6s\n", "sqlite3 .import (baseline)", baseline.wall,
                    "1.00x", baseline.cpu, "1.00x");
        // Divides by the baseline of the same clock: 3.0 s of wall time against 2.0 s prints
        // 1.50x.
        const auto row = [&](const char* what, const Times& t) {
            std::printf("%-32s %7.2fs %5.2fx %7.2fs %5.2fx\n", what, t.wall, t.wall / baseline.wall,
                        t.cpu, t.cpu / baseline.cpu);
        };
        row("IIF into the empty table", iifEmpty);
        row("IIF into the full table", iifFull);
        row("CSV into the empty table", csvEmpty);
        row("CSV into the full table", csvFull);
        row("CSV preview", csvPreview);
        row("IIF preview", iifPreview);
        std::printf("(%lld rows) goal: at most 2.00x into the empty table\n", lines);
    } catch (const AppError& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

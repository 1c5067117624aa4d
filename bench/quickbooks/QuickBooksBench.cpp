// How long the item reader takes to store the items of a saved company document, beside
// the IIF import of the same items (same scan codes, names and descriptions) in the same
// run, and how much memory it holds: the document is streamed, never held whole.
//
//   orvane_quickbooks_bench [items]     (default 100000)
#include "core/AppError.h"
#include "import/ImportEngine.h"
#include "mapping/quickbooks/QbDocumentTransport.h"
#include "mapping/quickbooks/QuickBooksItems.h"
#include "store/Database.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Both delivered databases serve as templates: main works on copies made by copyOf. ORVANE_BIN_DIR
// has to be defined as a string literal, since it is joined to the file name at compile time.
const QString kDelivered = QStringLiteral(ORVANE_BIN_DIR "/dbscan.mdb");
const QString kAccsysDelivered = QStringLiteral(ORVANE_BIN_DIR "/accsys.mdb");

struct Timing {
    double wall = 0; // seconds
    double cpu = 0;  // seconds of this process (user + system): steadier on a busy machine
};

// Only the difference between two calls means anything. User and system microseconds are summed
// before dividing, so 700000 + 600000 simply adds 1.3 s. RUSAGE_SELF covers all threads of the
// process.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs f once. An exception from f passes straight through, so no timing comes back for a failed
// import.
Timing timed(const std::function<void()>& f) {
    const auto start = Clock::now();
    const double cpu = cpuSeconds();
    f();
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpu};
}

// Resident memory now, in kB.
long residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The second field of statm is the resident size in pages: with 4096-byte pages, 2500 pages
    // give 2500 * 4 = 10000 kB.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

QString copyOf(const QTemporaryDir& dir, const QString& from, const QString& name) {
    const QString path = dir.filePath(name);
    // QFile::copy refuses to overwrite, so an older file of that name has to go first.
    QFile::remove(path);
    if (!QFile::copy(from, path)) {
        throw AppError(ErrNo::kPathFileAccessError, QStringLiteral("cannot copy ") + from);
    }
    // The copy takes over the permissions of its source; a read-only delivered file would
    // otherwise give a database that cannot be written.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// One loop feeds both files, so item i carries the same name, description and scan code in each
// and the two imports can be compared.
void writeFiles(const QString& iifPath, const QString& qbxmlPath, long long items) {
    QFile iif(iifPath);
    QFile doc(qbxmlPath);
    if (!iif.open(QIODevice::WriteOnly) || !doc.open(QIODevice::WriteOnly)) {
        throw AppError(ErrNo::kPathFileAccessError, QStringLiteral("cannot write the files"));
    }
    // The rows below must follow this column order, empty fields included: the scan code comes
    // last and so lands in CUSTFLD1, the field main names in its IifSource.
    iif.write("!HDR\tPROD\r\nHDR\tQuickBooks Pro\r\n!CUSTITEMDICT\tINDEX\r\n"
              "!INVITEM\tNAME\tREFNUM\tTIMESTAMP\tINVITEMTYPE\tDESC\tPURCHASEDESC\tACCNT\t"
              "ASSETACCNT\tCOGSACCNT\tQNTY\tQNTY\tPRICE\tCOST\tTAXABLE\tSALESTAXCODE\tPAYMETH\t"
              "TAXVEND\tPREFVEND\tREORDERPOINT\tEXTRA\tCUSTFLD1\r\n");
    doc.write("<?xml version=\"1.0\"?><?qbxml version=\"7.0\"?><QBXML><QBXMLMsgsRs>"
              "<ItemQueryRs requestID=\"1\" statusCode=\"0\" statusSeverity=\"Info\" "
              "statusMessage=\"Status OK\">\n");
    QByteArray a;
    QByteArray b;
    for (long long i = 0; i < items; ++i) {
        // Distinct 13-digit codes: item 0 gives 2000000000000, item 1 gives 2000000007919. The LL
        // constant keeps the sum in 64 bits.
        const QByteArray scan = QByteArray::number(2000000000000LL + i * 7919);
        const QByteArray name = "Item " + QByteArray::number(i);
        const QByteArray desc = "Description of item " + QByteArray::number(i);
        a += "INVITEM\t" + name + '\t' + QByteArray::number(i + 1) + "\t1704200000\tINVENTORY\t" +
             desc +
             "\t\tSales\tInventory Asset\tCost of Goods Sold\t12\t0\t9.99\t4.5\tY\tTax\t\t"
             "\tVendor A\t5\t\t" +
             scan + "\r\n";
        // The scan code sits in the custom field Barcode, which main picks through request.choice.
        // The texts hold only letters, digits and spaces, so they need no XML escaping.
        b += "<ItemInventoryRet><ListID>" + QByteArray::number(i) + "</ListID><Name>" + name +
             "</Name><FullName>" + name + "</FullName><IsActive>true</IsActive><SalesDesc>" + desc +
             "</SalesDesc><SalesPrice>9.99</SalesPrice><DataExtRet><OwnerID>0</OwnerID>"
             "<DataExtName>Barcode</DataExtName><DataExtType>STR255TYPE</DataExtType>"
             "<DataExtValue>" +
             scan + "</DataExtValue></DataExtRet></ItemInventoryRet>\n";
        // Both buffers are flushed together once the IIF one passes 1 MiB, which keeps memory
        // bounded for any item count.
        if (a.size() > (1 << 20)) {
            iif.write(a);
            doc.write(b);
            a.clear();
            b.clear();
        }
    }
    // Writes what is left since the last flush; for a small count that is every row.
    iif.write(a);
    doc.write(b);
    doc.write("</ItemQueryRs></QBXMLMsgsRs></QBXML>\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long long items = argc > 1 ? std::atoll(argv[1]) : 100000;
    QTemporaryDir dir;
    try {
        const QString iifPath = dir.filePath(QStringLiteral("items.iif"));
        const QString docPath = dir.filePath(QStringLiteral("items.qbxml"));
        std::printf("writing %lld items...\n", items);
        writeFiles(iifPath, docPath, items);
        const QString accsys = copyOf(dir, kAccsysDelivered, QStringLiteral("accsys.mdb"));
        {
            // The block ends the life of this connection before either import is given the same
            // accsys copy.
            Database db = Database::open(accsys);
            db.execute(EngineSql{QStringLiteral("UPDATE tblExclude SET Exclude = 0 WHERE Code = "
                                                "'INVENTORY' AND Accounting = 'QuickBooks'"),
                                 {}});
        }

        const IifSource iif{iifPath, QStringLiteral("QuickBooks"), QStringLiteral("CUSTFLD1"),
                            QStringLiteral("NAME")};
        // Each import gets its own fresh copy of dbscan.mdb, so neither meets rows the other
        // stored. The copy is made outside the timed call.
        const ImportTarget iifTarget{copyOf(dir, kDelivered, QStringLiteral("iif.mdb")), accsys,
                                     false, 5000};
        ImportResult r;
        const Timing baseline = timed([&] { r = ImportIifFile(iif, iifTarget); });
        std::printf("IIF import: added %lld\n", static_cast<long long>(r.added));

        // Taken after the IIF import, so memory the baseline still holds is not counted as growth
        // of the document read.
        const long before = residentKb();
        long peak = before;
        // Memory is sampled only when progress is reported, so a rise and fall between two reports
        // goes unseen. The sampling runs inside the timed call and is part of its figure.
        const ProgressCallback sample = [&peak](const ImportProgress&) {
            peak = std::max(peak, residentKb());
            return true;
        };
        QbDocumentTransport transport(docPath);
        const QbLinkParams link{docPath, QStringLiteral("US"), true, QStringLiteral("bench")};
        QbReadRequest request;
        request.update = true;
        request.choice = QStringLiteral("Barcode");
        request.accsysPath = accsys;
        request.accounting = QStringLiteral("QuickBooks");
        request.target =
            ImportTarget{copyOf(dir, kDelivered, QStringLiteral("qb.mdb")), accsys, false, 5000};
        QbReadResult q;
        const Timing qb = timed([&] { q = ReadQuickBooksItems(transport, link, request, sample); });
        std::printf("company document: added %lld\n", static_cast<long long>(q.counts.added));

        std::printf("\nIIF import of the same %lld items: %.2f s, cpu %.2f s (baseline)\n", items,
                    baseline.wall, baseline.cpu);
        // Ratios are document over IIF: 3.00 s against a baseline of 2.00 s prints 1.50x, so above
        // 1 means slower than the IIF import.
        std::printf("company document into the empty table: %.2f s, cpu %.2f s  %.2fx (cpu "
                    "%.2fx)\n",
                    qb.wall, qb.cpu, qb.wall / baseline.wall, qb.cpu / baseline.cpu);
        // Peak starts at the first reading and only rises, so the growth is never negative.
        std::printf("document size %.1f MB; resident memory grew by at most %.1f MB while it "
                    "was read\n",
                    static_cast<double>(QFile(docPath).size()) / 1e6,
                    static_cast<double>(peak - before) / 1024.0);
    } catch (const AppError& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

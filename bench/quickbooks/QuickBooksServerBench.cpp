// The QuickBooks item list import into a shared database on a PostgreSQL server (loopback),
// against the same import into SQLite in the same run: a saved company document of 100,000
// items (the first argument sets another count) into an empty translation table, three times
// each, the median compared. Each run gets a fresh database; the clock runs from the start of
// the storing step to its end (after the commit), so connecting is left out on both engines;
// each run also shows the part after the last item was handed over (the writer's finish and
// the commit).
// Starts a throwaway cluster of its own.
//
//   orvane_quickbooks_server_bench [items]
#include "PgServer.h"
#include "core/AppError.h"
#include "import/ImportEngine.h"
#include "mapping/quickbooks/QbDocumentTransport.h"
#include "mapping/quickbooks/QuickBooksItems.h"
#include "store/Database.h"
#include "store/ServerSchema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const QString kDelivered = QStringLiteral(ORVANE_BIN_DIR "/dbscan.mdb");
const QString kAccsysDelivered = QStringLiteral(ORVANE_BIN_DIR "/accsys.mdb");
const QString kStoring = QStringLiteral("Processing Item List");

QString copyOf(const QTemporaryDir& dir, const QString& from, const QString& name) {
    const QString path = dir.filePath(name);
    QFile::remove(path);
    if (!QFile::copy(from, path)) {
        throw AppError(ErrNo::kPathFileAccessError, QStringLiteral("cannot copy ") + from);
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

void writeDocument(const QString& path, long long items) {
    QFile doc(path);
    if (!doc.open(QIODevice::WriteOnly)) {
        throw AppError(ErrNo::kPathFileAccessError, QStringLiteral("cannot write ") + path);
    }
    doc.write("<?xml version=\"1.0\"?><?qbxml version=\"7.0\"?><QBXML><QBXMLMsgsRs>"
              "<ItemQueryRs requestID=\"1\" statusCode=\"0\" statusSeverity=\"Info\" "
              "statusMessage=\"Status OK\">\n");
    QByteArray b;
    for (long long i = 0; i < items; ++i) {
        const QByteArray scan = QByteArray::number(2000000000000LL + i * 7919);
        const QByteArray name = "Item " + QByteArray::number(i);
        b += "<ItemInventoryRet><ListID>" + QByteArray::number(i) + "</ListID><Name>" + name +
             "</Name><FullName>" + name +
             "</FullName><IsActive>true</IsActive><SalesDesc>"
             "Description of item " +
             QByteArray::number(i) +
             "</SalesDesc><SalesPrice>9.99</SalesPrice><DataExtRet><OwnerID>0</OwnerID>"
             "<DataExtName>Barcode</DataExtName><DataExtType>STR255TYPE</DataExtType>"
             "<DataExtValue>" +
             scan + "</DataExtValue></DataExtRet></ItemInventoryRet>\n";
        if (b.size() > (1 << 20)) {
            doc.write(b);
            b.clear();
        }
    }
    doc.write(b);
    doc.write("</ItemQueryRs></QBXMLMsgsRs></QBXML>\n");
}

struct Timing {
    double storing = 0;   // the whole storing step, up to the commit
    double finishing = 0; // after the last item was handed over, up to the commit
};

// The storing step of one import of the document into `database`.
Timing importSeconds(const QString& docPath, const QString& accsys, const QString& database,
                     long long items) {
    QbDocumentTransport transport(docPath);
    const QbLinkParams link{docPath, QStringLiteral("US"), true, QStringLiteral("bench")};
    QbReadRequest request;
    request.update = true;
    request.choice = QStringLiteral("Barcode");
    request.accsysPath = accsys;
    request.accounting = QStringLiteral("QuickBooks");
    request.target = ImportTarget{database, accsys, Database::isServerUri(database),
                                  Database::kDefaultBusyTimeoutMs};
    QElapsedTimer clock;
    qint64 storingStarted = -1;
    qint64 allHandedOver = -1;
    const ProgressCallback watch = [&](const ImportProgress& p) {
        if (p.label == kStoring && storingStarted < 0) {
            storingStarted = clock.nsecsElapsed();
        }
        if (p.label == kStoring && p.position == p.maximum && allHandedOver < 0) {
            allHandedOver = clock.nsecsElapsed();
        }
        return true;
    };
    clock.start();
    const QbReadResult r = ReadQuickBooksItems(transport, link, request, watch);
    const qint64 ended = clock.nsecsElapsed();
    if (r.outcome != QbReadResult::Outcome::Stored || r.counts.added != items ||
        storingStarted < 0) {
        throw AppError(ErrNo::kEngine, QStringLiteral("the import into %1 stored %2 of %3 items")
                                           .arg(Database::displayPath(database))
                                           .arg(r.counts.added)
                                           .arg(items));
    }
    const qint64 handedOver = allHandedOver < 0 ? ended : allHandedOver;
    return Timing{static_cast<double>(ended - storingStarted) / 1e9,
                  static_cast<double>(ended - handedOver) / 1e9};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long long items = argc > 1 ? std::atoll(argv[1]) : 100000;
    constexpr int kRuns = 3;
    QTemporaryDir dir;
    PgServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    try {
        const QString docPath = dir.filePath(QStringLiteral("items.qbxml"));
        writeDocument(docPath, items);
        const QString accsys = copyOf(dir, kAccsysDelivered, QStringLiteral("accsys.mdb"));
        {
            Database db = Database::open(accsys);
            db.execute(EngineSql{QStringLiteral("UPDATE tblExclude SET Exclude = 0 WHERE Code = "
                                                "'INVENTORY' AND Accounting = 'QuickBooks'"),
                                 {}});
        }
        std::vector<double> onSqlite;
        std::vector<double> onServer;
        for (int run = 0; run < kRuns; ++run) {
            const QString local = copyOf(dir, kDelivered, QStringLiteral("dbscan-%1.mdb").arg(run));
            const QString uri = server.createDatabase(QStringLiteral("bench%1").arg(run), &error);
            if (uri.isEmpty()) {
                std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
                return 1;
            }
            initSharedServer(local, uri);
            const Timing sqlite = importSeconds(docPath, accsys, local, items);
            const Timing served = importSeconds(docPath, accsys, uri, items);
            onSqlite.push_back(sqlite.storing);
            onServer.push_back(served.storing);
            std::printf("run %d: SQLite %.2f s (%.2f s after the last item), server %.2f s "
                        "(%.2f s after the last item)\n",
                        run + 1, sqlite.storing, sqlite.finishing, served.storing,
                        served.finishing);
        }
        const double base = median(onSqlite);
        const double served = median(onServer);
        std::printf("\nQuickBooks document of %lld items into an empty table, median of %d "
                    "(SQLite = 1.00, %.2f s): server on loopback ratio %.2f (%.2f s)\n",
                    items, kRuns, base, served / base, served);
    } catch (const AppError& e) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(e.description));
        return 1;
    }
    return 0;
}

// Peak memory and time of reading hostile company documents, each beside a plain company
// document of the same size read in the same run. Every document is read in a child
// process of its own (this program started again with --read FILE), whose peak resident
// memory (getrusage, ru_maxrss) is the figure; the ratios compare each hostile document
// with its plain twin.
//
//   orvane_qbxml_memory_bench [megabytes]   (default 64: the size of the large documents)
#include "core/AppError.h"
#include "mapping/quickbooks/QbxmlResponse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <sys/resource.h>

namespace {

// The child: reads the item answer of a document and prints "<outcome>\t<peak kB>".
int readDocument(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    qint64 items = 0;
    QbResponseHandlers handlers;
    // Only counts the items and keeps none of them, so the peak shows what the reader holds and
    // not what a caller collects.
    handlers.item = [&items](const QbItem&) {
        ++items;
        return true;
    };
    QString outcome;
    try {
        readQbxmlResponse(file, QbQueryKind::ItemQuery, handlers);
        outcome = QStringLiteral("read %1 items").arg(items);
    } catch (const AppError& e) {
        // A refusal is a valid result, so the exit code stays 0. Only the text after the first "):
        // " is kept: "a (b): c" becomes "c".
        outcome = QStringLiteral("refused: ") + e.description.section(QLatin1String("): "), 1);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Taken after the reading, so the peak covers all of it. The parent splits this line at the
    // tab and expects exactly two fields; on Linux the figure is in kB.
    std::printf("%s\t%ld\n", qPrintable(outcome.left(60)), usage.ru_maxrss);
    return 0;
}

// Opens the elements that kTail closes, so a document that starts with one must end with the
// other.
const QByteArray kHead = "<?xml version=\"1.0\"?><?qbxml version=\"7.0\"?><QBXML><QBXMLMsgsRs>"
                         "<ItemQueryRs requestID=\"1\" statusCode=\"0\" statusSeverity=\"Info\" "
                         "statusMessage=\"Status OK\">\n";
const QByteArray kTail = "</ItemQueryRs></QBXMLMsgsRs></QBXML>\n";

using Writer = std::function<void(QFile&)>;

// Returns the size on disk, asked for after close() so that buffered bytes are included. main uses
// it to size the plain twin.
qint64 writeDocument(const QString& path, const Writer& body) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw AppError(ErrNo::kPathFileAccessError, QStringLiteral("cannot write ") + path);
    }
    body(f);
    f.close();
    return QFile(path).size();
}

// Writes `count` copies of `piece` in blocks.
void repeat(QFile& f, const QByteArray& piece, qint64 count) {
    // Blocks are about 1 MiB: "&e;" fits 349,525 times. The inner maximum avoids dividing by zero
    // for an empty piece, the outer one keeps at least one copy per block, without which the loop
    // below would not end.
    const qint64 perBlock = std::max<qint64>(1, (1 << 20) / std::max<qsizetype>(1, piece.size()));
    const QByteArray block = piece.repeated(perBlock);
    for (; count >= perBlock; count -= perBlock) {
        f.write(block);
    }
    // The rest that fills no block. For 64,000,000 times "x", 61 blocks leave 36,864 copies; for a
    // count below one block everything is written here.
    f.write(piece.repeated(count));
}

// A plain company document of (about) `bytes` bytes: inventory items with a custom field.
void plainItems(QFile& f, qint64 bytes) {
    f.write(kHead);
    // Checked before each item with room for the tail, so the document passes the wanted size by
    // less than one item.
    for (qint64 i = 0; f.pos() + kTail.size() < bytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        f.write("<ItemInventoryRet><ListID>" + n + "</ListID><Name>Item " + n +
                "</Name><FullName>Item " + n + "</FullName><SalesDesc>Description of item " + n +
                "</SalesDesc><DataExtRet><OwnerID>0</OwnerID><DataExtName>Barcode</DataExtName>"
                "<DataExtValue>" +
                QByteArray::number(2000000000000LL + i * 7919) +
                "</DataExtValue></DataExtRet></ItemInventoryRet>\n");
    }
    f.write(kTail);
}

// The writers below capture local variables of main by reference, so they can be called only while
// main is running.
struct Hostile {
    const char* what;
    Writer write;
};

struct Reading {
    QString outcome;
    double peakMiB = 0;
    double seconds = 0;
};

// Starts this program again and waits without a time limit, so a slow document is measured and not
// cut off. The time includes the start of the child, for both documents of a pair.
Reading readInChild(const QString& path) {
    QProcess child;
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read"), path});
    child.waitForFinished(-1);
    Reading r;
    r.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\t');
    // A child that crashed or printed something else is reported through the outcome text, with
    // the peak left at 0.
    if (child.exitCode() != 0 || fields.size() != 2) {
        r.outcome =
            QStringLiteral("child failed: ") + QString::fromLocal8Bit(child.readAllStandardError());
        return r;
    }
    r.outcome = QString::fromUtf8(fields[0]);
    // The child reports kB, so 65,536 becomes 64.0 MiB.
    r.peakMiB = static_cast<double>(fields[1].toLongLong()) / 1024.0;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // This is the child's way in, taken before any document is written; the two arguments must
    // match those that readInChild passes.
    if (argc == 3 && QByteArray(argv[1]) == "--read") {
        return readDocument(QString::fromLocal8Bit(argv[2]));
    }
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 64;
    // Decimal megabytes: 64 gives 64,000,000 bytes. Only the text node and the attribute value
    // grow with it; the other documents have fixed sizes.
    const qint64 large = megabytes * 1000 * 1000;
    const QByteArray entityText(4000, 'e');

    const Hostile hostile[] = {
        {"a 4,000-character entity used 100,000 times",
         [&](QFile& f) {
             // Writes its own opening because a DOCTYPE has to precede the root element, which
             // kHead already opens. The 300,000 bytes of references stand for 4,000 * 100,000 =
             // 400,000,000 characters.
             f.write("<?xml version=\"1.0\"?><!DOCTYPE QBXML [<!ENTITY e \"" + entityText +
                     "\">]><QBXML><QBXMLMsgsRs><ItemQueryRs statusCode=\"0\"><ItemServiceRet>"
                     "<Name>");
             repeat(f, "&e;", 100000);
             f.write("</Name></ItemServiceRet>" + kTail);
         }},
        {"one text node as large as the document",
         [&](QFile& f) {
             f.write(kHead + "<ItemServiceRet><Name>");
             repeat(f, "x", large);
             f.write("</Name></ItemServiceRet>" + kTail);
         }},
        {"one attribute value as large as the document",
         [&](QFile& f) {
             f.write(kHead + "<ItemServiceRet v=\"");
             repeat(f, "x", large);
             f.write("\"><Name>x</Name></ItemServiceRet>" + kTail);
         }},
        {"one tag with 40,000 attributes",
         [&](QFile& f) {
             f.write(kHead + "<ItemServiceRet");
             for (int i = 0; i < 40000; ++i) {
                 // The number makes each name different, since XML forbids the same attribute
                 // twice in a tag and the document would be malformed for that reason alone.
                 f.write(" a" + QByteArray::number(i) + "=''");
             }
             f.write("><Name>x</Name></ItemServiceRet>" + kTail);
         }},
        {"2,000,000 nested elements",
         [&](QFile& f) {
             f.write(kHead + "<ItemServiceRet>");
             // Opening and closing tags are equal in number, so the document is well formed:
             // 2,000,000 * (3 + 4) = 14,000,000 bytes of nesting.
             repeat(f, "<a>", 2000000);
             repeat(f, "</a>", 2000000);
             f.write("</ItemServiceRet>" + kTail);
         }},
    };

    QTemporaryDir dir;
    std::printf("%-46s %10s  %-44s %9s %9s %9s\n", "document", "bytes", "outcome", "peak MiB",
                "x plain", "time x");
    try {
        for (const Hostile& h : hostile) {
            const QString hostilePath = dir.filePath(QStringLiteral("hostile.qbxml"));
            const QString plainPath = dir.filePath(QStringLiteral("plain.qbxml"));
            const qint64 size = writeDocument(hostilePath, h.write);
            // The hostile document is written first because its size decides that of the plain
            // one.
            const qint64 plainSize =
                writeDocument(plainPath, [size](QFile& f) { plainItems(f, size); });
            const Reading plain = readInChild(plainPath);
            const Reading bad = readInChild(hostilePath);
            std::printf("%-46s %10lld  %-44s %9.1f\n", "  plain company document, same size",
                        static_cast<long long>(plainSize), qPrintable(plain.outcome.left(44)),
                        plain.peakMiB);
            std::printf("%-46s %10lld  %-44s %9.1f %8.2fx %8.2fx\n", h.what,
                        static_cast<long long>(size), qPrintable(bad.outcome.left(44)), bad.peakMiB,
                        bad.peakMiB / plain.peakMiB, bad.seconds / plain.seconds);
            // Removed after each pair, so the disk holds no more than one pair at a time.
            QFile::remove(hostilePath);
            QFile::remove(plainPath);
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

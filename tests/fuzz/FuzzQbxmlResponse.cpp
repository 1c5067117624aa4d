// Answers from QuickBooks or a saved company document: any bytes either read or fail with
// the program's own error; the count of the first pass always matches the items handed out
// by the second, and no value grows past its cap.
//
// The token stream under the reader keeps its bounds: read with small limits, no text,
// attribute value, nesting or number of attributes ever exceeds them; and the tokens do
// not depend on how the bytes arrive (three at a time or in large blocks). Memory is
// bounded as well: unless the command line says otherwise, any single allocation over
// 64 MiB is a finding (-malloc_limit_mb), and the run's -timeout bounds the time per input
// of -max_len bytes.
#include "core/AppError.h"
#include "mapping/quickbooks/QbxmlResponse.h"
#include "mapping/quickbooks/QbxmlStream.h"
#include "mapping/quickbooks/QuickBooksItems.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

qint64 walk(const QByteArray& bytes, QbQueryKind kind) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    qint64 records = 0;
    QbResponseHandlers h;
    h.item = [&records](const QbItem& item) {
        for (const QString& v : item.values) {
            if (v.size() > kMaxValueLength) {
                std::abort();
            }
        }
        QbItemExclusions all;
        all.excluded.fill(false);
        ItemFieldValue(item, QStringLiteral("desc"), all);
        ++records;
        return true;
    };
    h.definition = [&records](const QbDefinition&) {
        ++records;
        return true;
    };
    try {
        readQbxmlResponse(buffer, kind, h);
    } catch (const AppError& e) {
        if (e.number != ErrNo::kQuickBooks) {
            std::abort();
        }
        return -1;
    }
    return records;
}

struct Tokens {
    QString read;  // every token as text
    QString error; // the error that ended the reading, if any
};

// Aborts when a bound of `limits` is exceeded without a refusal.
Tokens tokens(const QByteArray& bytes, const QbxmlLimits& limits) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QbxmlStream stream(buffer, limits);
    const QXmlStreamReader& xml = stream.xml();
    Tokens out;
    int depth = 0;
    qsizetype text = 0;
    try {
        while (!stream.atEnd()) {
            const QXmlStreamReader::TokenType t = stream.readNext();
            out.read += QString::number(t) + u' ' + xml.name().toString() + u' ' +
                        xml.text().toString() + u'\n';
            if (t == QXmlStreamReader::Characters) {
                text += xml.text().size();
                if (text > limits.maxTextLength) {
                    std::abort();
                }
                continue;
            }
            text = 0;
            if (t == QXmlStreamReader::StartElement) {
                if (++depth > limits.maxDepth || xml.attributes().size() > limits.maxAttributes) {
                    std::abort();
                }
                for (const QXmlStreamAttribute& a : xml.attributes()) {
                    if (a.value().size() > limits.maxTextLength) {
                        std::abort();
                    }
                    out.read += a.value().toString() + u'\n';
                }
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
            } else if (t == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty()) {
                std::abort(); // refused before the reader sees such a definition
            }
        }
    } catch (const AppError& e) {
        if (e.number != ErrNo::kQuickBooks) {
            std::abort();
        }
        out.error = e.description;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // A default for the memory bound; a -malloc_limit_mb on the command line comes later
    // and wins.
    static std::vector<char*> args;
    static char limit[] = "-malloc_limit_mb=64";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, limit);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qint64 first = walk(bytes, QbQueryKind::ItemQuery);
    if (walk(bytes, QbQueryKind::ItemQuery) != first) {
        std::abort(); // reading is deterministic: the count pass and the item pass agree
    }
    walk(bytes, QbQueryKind::DataExtDefQuery);

    QbxmlLimits small;
    small.maxTextLength = 16;
    small.maxDepth = 6;
    small.maxAttributes = 3;
    tokens(bytes, small);

    QbxmlLimits fewBytes; // cuts characters and markup everywhere, yet keeps runs fast
    fewBytes.blockBytes = 3;
    const Tokens a = tokens(bytes, fewBytes);
    const Tokens b = tokens(bytes, QbxmlLimits{});
    // The same error; the tokens may differ only in how many were read before the error
    // came. Where the XML reader's own errors are reported depends on how far it could read
    // ahead, so only the reason is compared; for the same reason, content after the root
    // element is found only when it arrived with the root element's end.
    const auto reason = [](const Tokens& t) {
        const QString why = t.error.section(QLatin1String("): "), 1);
        return why == QLatin1String("Extra content at end of document.") ? QString() : why;
    };
    // Which error the XML reader meets first also depends on how it was fed: bytes that are
    // no UTF-8 are found a block at a time, and a "]]>" split across two blocks is seen only
    // at a later mismatch. Refused both ways is the same outcome; only the tokens read
    // before the refusal must agree.
    const bool bothRefused = !a.error.isEmpty() && !b.error.isEmpty();
    if ((reason(a) != reason(b) && !bothRefused) ||
        (a.error.isEmpty() && b.error.isEmpty() && a.read != b.read) ||
        !(a.read.startsWith(b.read) || b.read.startsWith(a.read))) {
        std::abort();
    }
    return 0;
}

// The field extractor and the record splitter meet every line of an item file: any text,
// position and delimiter must give a field without crashing, no longer than the line, and
// the same field on the trimmed line it leaves behind; a record must split into fields that
// the quote scanner agrees with, and a record without quotes must split exactly at every
// delimiter.
#include "import/DelimitedRecords.h"
#include "import/ImportEngine.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte picks the position (0 to 63), the second the delimiter.
    const int position = data[0] & 0x3F;
    const int delimiter = data[1] == 0 ? 9 : data[1];
    const QString original = QString::fromUtf8(reinterpret_cast<const char*>(data + 2),
                                               static_cast<qsizetype>(size - 2));
    QString line = original;
    const QString field = GetDelimitedField(line, position, delimiter);
    if (field.size() > original.size() || line.size() > original.size()) {
        std::abort();
    }
    QString again = line;
    if (GetDelimitedField(again, position, delimiter) != field || again != line) {
        std::abort();
    }

    const QChar d(delimiter);
    if (d == u'"') {
        return 0; // a quote cannot be the delimiter of a file with quoted fields
    }
    const QStringList fields = import_detail::splitDelimitedRecord(original, d);
    qsizetype total = 0;
    for (const QString& f : fields) {
        total += f.size();
    }
    if (fields.isEmpty() || total > original.size()) {
        std::abort();
    }
    if (!original.contains(u'"')) {
        const QStringList plain = original.split(d);
        if (plain.size() != fields.size()) {
            std::abort();
        }
        for (qsizetype i = 0; i < plain.size(); ++i) {
            if (plain.at(i).trimmed() != fields.at(i).trimmed() ||
                fields.at(i).size() > plain.at(i).size()) {
                std::abort();
            }
        }
    }
    // Fed in two pieces or at once, the scanner comes to the same end.
    import_detail::QuoteScanner whole(d), pieces(d);
    whole.feed(original);
    const qsizetype half = original.size() / 2;
    pieces.feed(QStringView(original).first(half));
    pieces.feed(QStringView(original).sliced(half));
    if (whole.open() != pieces.open()) {
        std::abort();
    }
    return 0;
}

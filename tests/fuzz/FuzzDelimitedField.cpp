// The field extractor meets every line of an item file: any text, position and delimiter
// must give a field without crashing, no longer than the line, and the same field on the
// trimmed line it leaves behind.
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
    return 0;
}

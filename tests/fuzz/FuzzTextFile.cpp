// Files written by other programs: any bytes decode, and the line counter agrees with the
// line reader (the import's progress bar is sized by one and filled by the other).
#include "store/TextFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    decodeText(bytes);

    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::abort();
    }
    f.close();
    if (countTextLines(path) != readTextLines(path).size()) {
        std::abort();
    }
    return 0;
}

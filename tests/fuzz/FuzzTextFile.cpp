// Files written by other programs: any bytes decode, the line counter agrees with the line
// reader (the import's progress bar is sized by one and filled by the other), and the
// streaming reader decodes each line as the whole text is decoded.
#include "store/TextFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// The lines of a decoded text: a line ends at CR, LF or CR LF, and a final terminator
// starts no other line.
QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text.at(end) != u'\r' && text.at(end) != u'\n') {
            ++end;
        }
        lines.append(text.mid(start, end - start));
        if (end + 1 < size && text.at(end) == u'\r' && text.at(end + 1) == u'\n') {
            ++end;
        }
        start = end + 1;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = decodeText(bytes);

    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::abort();
    }
    f.close();
    const QStringList lines = readTextLines(path);
    if (countTextLines(path) != lines.size() || splitLines(text) != lines) {
        std::abort();
    }
    return 0;
}

// orvane-mkicons OUTDIR NAME: paints the program's icon into OUTDIR/hicolor/<n>x<n>/apps/NAME.png
// for the usual sizes and OUTDIR/hicolor/scalable/apps/NAME.svg, from the drawing of the tray
// icon (scanning on). Files are replaced only once they are complete.
#include "ui/tray/StatusIcons.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QString>
#include <QSvgGenerator>

#include <cstdio>

namespace {

// Renders one drawing, paintStatusIcon(), as a PNG at each listed pixel size and once more as an
// SVG, and stores the results in a hicolor icon tree. png() and svg() build a whole file in
// memory, main() picks its path, and writeFile() makes the folder and stores it. The first failure
// ends the run with status 2; icons written before it stay.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The scalable icon's own grid; desktops scale it to any size.
constexpr int kSvgGrid = 128;

bool writeFile(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).path())) {
        std::fprintf(stderr, "orvane-mkicons: cannot make the folder of %s\n", qPrintable(path));
        return false;
    }
    // QSaveFile writes to a temporary file that commit() renames over path. The || chain reaches
    // commit() only after a full write, so a short one returns with the earlier file intact.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        std::fprintf(stderr, "orvane-mkicons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QByteArray png(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block destroys the painter, which ends painting before save() reads the image.
        QPainter p(&image);
        paintStatusIcon(p, 0, size);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray svg() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(kSvgGrid, kSvgGrid));
    generator.setViewBox(QRect(0, 0, kSvgGrid, kSvgGrid));
    generator.setTitle(QStringLiteral("Velmora Translator"));
    generator.setDescription(QStringLiteral("A barcode read by a scan line"));
    {
        // QSvgGenerator writes out its document when painting ends, so bytes is complete only
        // after this block has destroyed the painter.
        QPainter p(&generator);
        paintStatusIcon(p, 0, kSvgGrid);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: orvane-mkicons OUTDIR NAME\n", stderr);
        return 1;
    }
    const QString root = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor/");
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (const int size : kSizes) {
        const QByteArray bytes = png(size);
        // arg() fills both %1 marks, so 48 gives 48x48/apps/. It runs on the literal alone: a % in
        // root or name stays as it is.
        if (bytes.isEmpty() || !writeFile(root + QStringLiteral("%1x%1/apps/").arg(size) + name +
                                              QStringLiteral(".png"),
                                          bytes)) {
            return 2;
        }
    }
    const QByteArray scalable = svg();
    if (scalable.isEmpty() ||
        !writeFile(root + QStringLiteral("scalable/apps/") + name + QStringLiteral(".svg"),
                   scalable)) {
        return 2;
    }
    return 0;
}

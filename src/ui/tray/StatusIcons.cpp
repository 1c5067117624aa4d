// Tray and product pictures painted with QPainter at the sizes desktops ask for.
#include "ui/tray/StatusIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace {

// Bar widths of a short barcode, in units of the bar area.
constexpr std::array<int, 11> kBars = {2, 1, 1, 3, 1, 2, 1, 1, 2, 1, 2};

// Scales the bar pattern to the area. Every bar is followed by a gap of one unit, so the 11 bars,
// 17 units wide in all, take 28 units; an area 56 wide gets a unit of 2. The gap after the last
// bar leaves the right edge one unit short of the area. The painter's pen and brush are left
// changed, so callers set their own again afterwards.
void drawBarcode(QPainter& p, const QRectF& area, const QColor& ink) {
    int units = 0;
    for (int w : kBars) {
        units += w + 1;
    }
    const double unit = area.width() / units;
    double x = area.left();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (int w : kBars) {
        p.drawRect(QRectF(x, area.top(), unit * w, area.height()));
        x += unit * (w + 1);
    }
}

} // namespace

void paintStatusIcon(QPainter& p, int status, double size) {
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // Status 1 and any number outside 0 to 3 get the grey face.
    const QColor face = status == 0   ? QColor(0x2e, 0x9d, 0x4a)
                        : status == 2 ? QColor(0x2a, 0x63, 0xc4)
                        : status == 3 ? QColor(0xe0, 0x8a, 0x10)
                                      : QColor(0x8a, 0x8a, 0x8a);
    p.setPen(QPen(face.darker(160), s / 16.0));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.18, s * 0.18);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(s * 0.16, s * 0.2, s * 0.68, s * 0.6));
    if (status == 2) {
        // Keyboard wedge: key caps instead of bars, the scan goes straight to the keyboard.
        p.setBrush(face.darker(140));
        // Four columns of width k fill the white field, and three rows of s * 0.2 fill its height.
        // Each cap is inset by 0.15 k on all sides: at size 64, k is 10.88 and a cap is about 7.6
        // wide and 9.5 high.
        const double k = s * 0.68 / 4.0;
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 4; ++col) {
                p.drawRect(QRectF(s * 0.16 + col * k + k * 0.15,
                                  s * 0.2 + row * (s * 0.2) + k * 0.15, k * 0.7,
                                  s * 0.2 - k * 0.3));
            }
        }
    } else {
        drawBarcode(p, QRectF(s * 0.2, s * 0.26, s * 0.6, s * 0.48), Qt::black);
    }
    // The red mark is painted last so that it lies over the bars or keys. Status 2 takes the plain
    // scan line of the last branch too.
    if (status == 1) {
        p.setPen(QPen(QColor(0xd0, 0x20, 0x20), s / 9.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.18, s * 0.82), QPointF(s * 0.82, s * 0.18));
    } else if (status == 3) {
        // Disconnected: the scan line broken in the middle, its two ends apart like an
        // unplugged cable.
        p.setPen(QPen(QColor(0xe0, 0x20, 0x20), qMax(1.0, s / 12.0), Qt::SolidLine, Qt::RoundCap));
        // The halves have the same slope, but the right one lies s * 0.16 below where the left one
        // would continue, so the break reads as a gap even when small.
        p.drawLine(QPointF(s * 0.1, s * 0.58), QPointF(s * 0.4, s * 0.46));
        p.drawLine(QPointF(s * 0.6, s * 0.54), QPointF(s * 0.9, s * 0.42));
    } else {
        // A red scan line across the code.
        p.setPen(QPen(QColor(0xe0, 0x20, 0x20), qMax(1.0, s / 20.0)));
        // The pen is held at one pixel or more: at size 16, s / 20 would give only 0.8.
        p.drawLine(QPointF(s * 0.1, s * 0.5), QPointF(s * 0.9, s * 0.5));
    }
}

namespace {

QPixmap statusPixmap(int status, int size) {
    QPixmap pm(size, size);
    // A new pixmap holds undefined pixels, and it may not be filled while a painter is active on
    // it, so this comes before the painter is made.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintStatusIcon(p, status, size);
    return pm;
}

} // namespace

QIcon drawStatusIcon(int status) {
    QIcon icon;
    // Each size is painted afresh instead of scaled from one picture, so the minimum pen widths
    // apply to the small ones.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(statusPixmap(status, size));
    }
    return icon;
}

QPixmap drawProductPicture(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // A hand scanner over a barcode label.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf4, 0xf4, 0xf0));
    p.drawRoundedRect(QRectF(s * 0.05, s * 0.55, s * 0.9, s * 0.4), s * 0.04, s * 0.04);
    drawBarcode(p, QRectF(s * 0.12, s * 0.62, s * 0.76, s * 0.26), Qt::black);
    QPainterPath body;
    body.moveTo(s * 0.30, s * 0.08);
    body.lineTo(s * 0.78, s * 0.08);
    body.lineTo(s * 0.70, s * 0.30);
    body.lineTo(s * 0.56, s * 0.30);
    body.lineTo(s * 0.62, s * 0.48);
    body.lineTo(s * 0.50, s * 0.50);
    body.lineTo(s * 0.42, s * 0.30);
    body.closeSubpath();
    p.setBrush(QColor(0x2a, 0x63, 0xc4));
    p.setPen(QPen(QColor(0x1a, 0x3a, 0x80), s / 64.0));
    p.drawPath(body);
    // The alpha of 120 out of 255 lets the label and bars show through the beam, which therefore
    // has to be painted after them.
    QColor beam(0xe0, 0x20, 0x20, 120);
    p.setPen(Qt::NoPen);
    p.setBrush(beam);
    QPolygonF fan;
    fan << QPointF(s * 0.34, s * 0.30) << QPointF(s * 0.08, s * 0.75) << QPointF(s * 0.92, s * 0.75)
        << QPointF(s * 0.66, s * 0.30);
    p.drawPolygon(fan);
    p.setPen(QPen(QColor(0xe0, 0x20, 0x20), qMax(1.0, s / 48.0)));
    p.drawLine(QPointF(s * 0.08, s * 0.75), QPointF(s * 0.92, s * 0.75));
    return pm;
}

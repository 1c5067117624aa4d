// A scan as a notice shows it.
#include "scan/ScanNotice.h"

#include <QStringView>

// Escapes the first 80 characters one by one, so the result can outgrow 80.
QString printableScan(const QString& scan) {
    constexpr qsizetype kShown = 80;
    QString out;
    for (const QChar c : QStringView(scan).left(kShown)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            // Zero-padded to two digits: a carriage return (13) gives <0D>.
            out += QStringLiteral("<%1>").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    // The length named is the whole scan's, before escaping.
    if (scan.size() > kShown) {
        out += QStringLiteral("... (%1 characters)").arg(scan.size());
    }
    return out;
}

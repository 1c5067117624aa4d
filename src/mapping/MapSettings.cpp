// The mapping window's per-user settings.
#include "mapping/MapSettings.h"

#include <QSettings>

// Loads and saves the choices through QSettings, with flags kept as the texts "True" and "False".
MapSettings MapSettings::read() {
    MapSettings s;
    QSettings settings(kApplication, kApplication);
    settings.beginGroup(kGroup);
    // Case is ignored, so "TRUE" counts as true; other text, such as "1", reads as false.
    s.UMDel = settings.value(QStringLiteral("UMDel"), QStringLiteral("False"))
                  .toString()
                  .compare(u"True", Qt::CaseInsensitive) == 0;
    // The member's initial value serves as the default, so a delimiter never stored stays as the
    // struct declares it.
    s.UMDel0 = settings.value(QStringLiteral("UMDel0"), s.UMDel0).toString();
    s.UMDel1 = settings.value(QStringLiteral("UMDel1"), s.UMDel1).toString();
    s.FirstLineNames = settings.value(QStringLiteral("FirstLineNames"), QStringLiteral("False"))
                           .toString()
                           .compare(u"True", Qt::CaseInsensitive) == 0;
    return s;
}

void MapSettings::write() const {
    QSettings settings(kApplication, kApplication);
    settings.beginGroup(kGroup);
    // Overwrites all stored values, so callers change a freshly read copy.
    settings.setValue(QStringLiteral("UMDel"),
                      UMDel ? QStringLiteral("True") : QStringLiteral("False"));
    settings.setValue(QStringLiteral("UMDel0"), UMDel0);
    settings.setValue(QStringLiteral("UMDel1"), UMDel1);
    settings.setValue(QStringLiteral("FirstLineNames"),
                      FirstLineNames ? QStringLiteral("True") : QStringLiteral("False"));
}

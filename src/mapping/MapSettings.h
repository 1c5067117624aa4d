// The mapping window's per-user settings (the unit-of-measure choices), kept in the user's
// settings store under the application "Velmora Translator", group "Settings".
#pragma once

#include <QString>

struct MapSettings {
    bool UMDel = false;                   // "True" / "False"
    QString UMDel0 = QStringLiteral(","); // delimiter of list 0
    QString UMDel1 = QStringLiteral(";"); // delimiter of list 1
    bool FirstLineNames = false;          // a delimited file's first line names its columns

    // The stored values, with the defaults for those never stored.
    static MapSettings read();
    void write() const;

    static inline const QString kApplication = QStringLiteral("Velmora Translator");
    static inline const QString kGroup = QStringLiteral("Settings");
};

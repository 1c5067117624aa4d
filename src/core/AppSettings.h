// The process-wide settings and scanning state. The stored ones are written through the
// settings store (store/SettingsStore.h), which tells every window of a change. Touched only
// on the user-interface thread.
#pragma once

#include <QString>
#include <cstdint>

struct AppSettingsRecord {
    QString ComPort;
    QString PortSetting;
    bool CRLF = false;
    bool ACK = false;
    bool autostart = false;
    bool RetAsScan = false;
    QString Accounting;
    QString ActivePattern; // the active return pattern as a keystroke string
    QString SharedDataBase;
    bool IsDBShared = false;
    QString LocalDatabasePath;
    QString AppTitle = QStringLiteral("Velmora Translator");
    std::int16_t ScanTimeout = 0;
};

AppSettingsRecord& appSettings();

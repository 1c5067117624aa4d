// The process-wide settings and scanning state, read and written directly by every part
// of the program. Touched only on the user-interface thread.
#pragma once

#include <QObject>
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

// The current accounting system as stored. A settings dialog that saves one sets it here;
// every open window that shows or edits the accounting system follows `changed`, so no
// window goes on with a name another window has replaced.
class AccountingSystem : public QObject {
    Q_OBJECT
public:
    static AccountingSystem& instance();

    // The Accounting setting ← `name`; `changed` tells every window.
    void saved(const QString& name);

Q_SIGNALS:
    void changed(const QString& name);
};

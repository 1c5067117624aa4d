// The process-wide notification-area icon record: what the tray shows right now.
#pragma once

#include <QIcon>
#include <QString>

struct TrayIcon {
    int status = 0; // 0 scanning with translation, 1 off, 2 keyboard wedge, 3 disconnected
    QIcon icon;
    QString tip;
};

TrayIcon& trayIconRecord();

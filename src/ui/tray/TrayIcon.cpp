// The process-wide notification-area icon record.
#include "ui/tray/TrayIcon.h"

TrayIcon& trayIconRecord() {
    static TrayIcon record;
    return record;
}

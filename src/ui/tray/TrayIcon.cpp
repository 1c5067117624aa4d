// The process-wide notification-area icon record.
#include "TrayIcon.h"

TrayIcon& trayIconRecord() {
    static TrayIcon record;
    return record;
}

// The one AppSettings instance, and the signal of a saved accounting system.
#include "core/AppSettings.h"

AppSettingsRecord& appSettings() {
    static AppSettingsRecord s;
    return s;
}

AccountingSystem& AccountingSystem::instance() {
    static AccountingSystem a;
    return a;
}

void AccountingSystem::saved(const QString& name) {
    appSettings().Accounting = name;
    Q_EMIT changed(name);
}

// The one AppSettings instance.
#include "AppSettings.h"

AppSettingsRecord& appSettings() {
    static AppSettingsRecord s;
    return s;
}

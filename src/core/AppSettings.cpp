// The one AppSettings instance.
#include "core/AppSettings.h"

AppSettingsRecord& appSettings() {
    static AppSettingsRecord s;
    return s;
}

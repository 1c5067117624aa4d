// Scanning with a scan controller of the test's own on a scanning rig: the controller reads
// the rig's port as COM3 of a temporary program folder and types through the X11 backend
// into the rig's target window on a US layout. It runs on this thread's event loop, which
// the rig's scan() keeps running. For tests that link the scan and keys libraries.
#pragma once

#include "ScanningRig.h"
#include "TempProgramFolder.h"
#include "core/AppSettings.h"
#include "keys/X11Backend.h"
#include "scan/BackendKeystrokeOutput.h"
#include "scan/ScanController.h"
#include "store/SettingsStore.h"

#include <memory>

class ControllerScanning {
public:
    // Starts the rig and makes the controller, which asks through `prompter`; false with
    // *error when that is impossible.
    bool start(QString* error, Prompter& prompter) {
        if (!m_folder.hasDeliveredDatabases()) {
            *error = QStringLiteral("build the delivered databases first");
            return false;
        }
        if (!m_rig.start(error, QStringLiteral("us")) || !m_rig.startTarget(error)) {
            return false;
        }
        if (!writeIni()) {
            *error = QStringLiteral("cannot write transltr.ini");
            return false;
        }
        m_keys = std::make_unique<BackendKeystrokeOutput>(
            std::make_unique<X11Backend>(m_rig.x().display().toStdString()));
        m_ctl = std::make_unique<ScanController>(*m_keys, SettingsStore::instance(), prompter);
        AppSettingsRecord& s = appSettings();
        s.ComPort = QStringLiteral("3");
        s.PortSetting = QStringLiteral("9600,N,8,1");
        return true;
    }

    // transltr.ini naming the port COM3, with the `extra` lines.
    bool writeIni(const QByteArray& extra = {}) {
        return m_rig.port().writeIni(m_folder.path(), 3, extra);
    }

    TempProgramFolder& folder() { return m_folder; }
    ScanningRig& rig() { return m_rig; }
    ScanController& controller() { return *m_ctl; }

private:
    TempProgramFolder m_folder;
    ScanningRig m_rig;
    std::unique_ptr<BackendKeystrokeOutput> m_keys;
    std::unique_ptr<ScanController> m_ctl;
};

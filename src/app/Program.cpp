// Start-up and shutdown of the program.
#include "app/Program.h"

#include "app/FeatureRegistration.h"
#include "app/SingleInstance.h"
#include "app/frmSplash.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "scan/BackendKeystrokeOutput.h"
#include "scan/ScanController.h"
#include "store/ProgramFolder.h"
#include "ui/common/QtPrompter.h"
#include "ui/main/frmMain.h"
#include "ui/tray/frmTaskbar.h"

#include <QApplication>

namespace {
constexpr std::int16_t kSplashSeconds = 3;

// A second start asked for the main window: shown and brought forward, also from the
// tray, unless a modal box of this instance is open (that window is not enabled then).
void showForSecondStart(frmMain& main, frmTaskbar& taskbar) {
    if (QApplication::activeModalWidget()) {
        return;
    }
    main.PopUp();
    taskbar.setHidMain(false);
}
} // namespace

void setApplicationNames() {
    QApplication::setApplicationName(QStringLiteral("Velmora Translator"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
}

void endProgramWithMainWindow(frmMain& main) {
    // Not quit(): that first asks every open window to close, and one that refuses keeps
    // the program running.
    QObject::connect(
        &main, &frmMain::programEnded, qApp, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
}

int runProgram(QApplication& app) {
    // Hidden to the tray the program has no window, and closing a dialog must not end it:
    // only closing the main window does.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(SingleInstance::keyFor(programFolder()));
    if (!instance.claim()) {
        instance.askRunningInstanceToShow();
        return 0;
    }

    QtPrompter qtPrompter;
    setPrompter(&qtPrompter);

    // Installed layout: the user's own dbscan.mdb is made from the delivered one. A
    // failure here is reported; the load sequence then reports the missing database too.
    runHandler([] { seedUserDatabase(); });

    auto* splash = new frmSplash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    splash->repaint();
    splash->activateWindow();
    splash->setFocus();
    WaitSeconds(kSplashSeconds);

    BackendKeystrokeOutput keys;
    ScanController scan(keys);
    frmMain main(scan);
    frmTaskbar taskbar(main, scan);
    main.setTaskbar(&taskbar);
    registerFeatureWindows(main);
    main.refreshFeatureItems();

    QObject::connect(&instance, &SingleInstance::showRequested, &main,
                     [&main, &taskbar] { showForSecondStart(main, taskbar); });
    endProgramWithMainWindow(main);
    // Ending with the session (no close of the main window): the port still gets closed.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &main, [&scan, &taskbar] {
        try {
            taskbar.Form_Unload();
            scan.shutdown();
        } catch (...) {
        }
    });

    taskbar.Form_Load();
    main.Form_Load();
    main.show();
    main.raise();
    main.activateWindow();
    // The running instance's caption carries one trailing blank.
    main.setWindowTitle(main.windowTitle() + QLatin1Char(' '));
    splash->close();

    const int code = QApplication::exec();
    setPrompter(nullptr);
    return code;
}

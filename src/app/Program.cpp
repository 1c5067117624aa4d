// Start-up and shutdown of the program.
#include "app/Program.h"

#include "app/FeatureRegistration.h"
#include "app/SingleInstance.h"
#include "app/frmSplash.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "maintenance/MaintenanceRegistration.h"
#include "scan/BackendKeystrokeOutput.h"
#include "scan/ScanController.h"
#include "store/Autostart.h"
#include "store/ProgramFolder.h"
#include "ui/common/AppContext.h"
#include "ui/common/QtPrompter.h"
#include "ui/main/frmMain.h"
#include "ui/tray/frmTaskbar.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kSplashTime = 3s;

// A second start asked for the main window: shown and brought forward, also from the
// tray, unless a modal box of this instance is open (that window is not enabled then).
void showForSecondStart(frmMain& main, frmTaskbar& taskbar) {
    if (QApplication::activeModalWidget()) {
        return;
    }
    main.PopUp();
    taskbar.setHidMain(false);
    // The log tells that a second start reached this instance, also when the window was
    // in front already.
    qInfo("A second start brought the main window forward");
}

// What runs from the end of the splash until the event loop ends. The members go in
// reverse order: the tray window first, the keystroke output last.
struct RunningWindows {
    explicit RunningWindows(AppContext& context)
        : scan(keys, context.settings, context.prompter), main(scan), taskbar(main, scan) {}

    BackendKeystrokeOutput keys;
    ScanController scan;
    frmMain main;
    frmTaskbar taskbar;
};

// One run of the program after the single-instance check. Owns the windows so that they
// outlive the start-up continuation and go only when the event loop has ended.
class Session : public QObject {
public:
    // A second start is answered at once, also during the splash or the load sequence;
    // the request waits until there is a main window to show.
    Session(QApplication& app, SingleInstance& instance, AppContext& context)
        : m_app(app), m_context(context) {
        QObject::connect(&instance, &SingleInstance::showRequested, this,
                         [this] { runHandler([this] { showRequested(); }); });
    }

    // The end of the splash: builds the main and tray windows, runs their load sequence
    // (the automatic start among it) and shows the main window.
    void open() {
        m_windows = std::make_unique<RunningWindows>(m_context);
        frmMain& main = m_windows->main;
        frmTaskbar& taskbar = m_windows->taskbar;
        ScanController& scan = m_windows->scan;
        main.setTaskbar(&taskbar);
        registerFeatureWindows(main, m_context);
        main.refreshFeatureItems();

        endProgramWithMainWindow(main);
        // Ending with the session (no close of the main window): the port still gets
        // closed, also when removing the tray icon fails.
        QObject::connect(&m_app, &QCoreApplication::aboutToQuit, &main, [&scan, &taskbar] {
            ignoringFailures([&taskbar] { taskbar.Form_Unload(); });
            ignoringFailures([&scan] { scan.shutdown(); });
        });

        removeStaleMaintenanceFiles();
        taskbar.Form_Load();
        main.Form_Load();
        main.show();
        main.raise();
        main.activateWindow();
        // The running instance's caption carries one trailing blank.
        main.setWindowTitle(main.windowTitle() + QLatin1Char(' '));
        m_mainShown = true;
        if (m_showPending) {
            m_showPending = false;
            showForSecondStart(main, taskbar);
        }
    }

private:
    void showRequested() {
        if (!m_mainShown) {
            m_showPending = true;
            return;
        }
        showForSecondStart(m_windows->main, m_windows->taskbar);
    }

    QApplication& m_app;
    AppContext& m_context;
    std::unique_ptr<RunningWindows> m_windows;
    bool m_mainShown = false;
    bool m_showPending = false;
};
} // namespace

void setApplicationNames() {
    QApplication::setApplicationName(QStringLiteral("Velmora Translator"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // Desktops match the windows to the menu entry and its icon by this name.
    QGuiApplication::setDesktopFileName(QLatin1String(kDesktopId));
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
    // The windows not yet handed the context still reach the prompter through this.
    setPrompter(&qtPrompter);
    AppContext context{SettingsStore::instance(), qtPrompter};
    const ErrorReporter reporter(qtPrompter, context.settings.current());
    Session session(app, instance, context);

    // Installed layout: the user's own dbscan.mdb is made from the delivered one. A
    // failure here is reported; the load sequence then reports the missing database too.
    runHandler([] { seedUserDatabase(); });
    // Installed layout: the delivered databases read from the installation must be there.
    runHandler([] { checkDeliveredFiles(); });

    auto splash = std::make_unique<frmSplash>();
    splash->show();
    splash->repaint();
    splash->activateWindow();
    splash->setFocus();

    // The splash's time runs on the one event loop: nothing waits in a loop of its own.
    QTimer splashEnd;
    splashEnd.setSingleShot(true);
    splashEnd.setTimerType(Qt::PreciseTimer);
    QObject::connect(&splashEnd, &QTimer::timeout, &session, [&session, &splash] {
        // Without its main window the program could be neither used nor ended.
        runHandler([&session] { session.open(); }, [] { QCoreApplication::exit(EXIT_FAILURE); });
        splash.reset();
    });
    splashEnd.start(kSplashTime);

    const int code = QApplication::exec();
    setPrompter(nullptr);
    return code;
}

// orvane: turns a serial barcode scanner into a smart keyboard.
#include "app/CommandLine.h"
#include "app/Program.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv) {
    // The command line's answers need no display and never reach a running instance, so
    // they come before the application object that would connect to the display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine line = parseCommandLine(arguments);
    if (line.action != CommandLine::Action::Run) {
        // Only for the executable's own path (the autostart entry starts it).
        const QCoreApplication core(argc, argv);
        setApplicationNames();
        return runCommandLineAction(line, QCoreApplication::applicationFilePath());
    }
    QApplication app(argc, argv);
    setApplicationNames();
    return runProgram(app);
}

// orvane's command line. The program itself takes no arguments; these options answer and
// end at once, before any window, display or running instance is involved. Options of
// the toolkit (single dash, such as -platform xcb) pass through to it; any other argument
// is refused (exit status 2).
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action { Run, Help, Version, Autostart, Bad };
    Action action = Action::Run;
    bool autostartOn = false;
    QString error; // for Bad
};

CommandLine parseCommandLine(const QStringList& arguments);

// Carries out every action but Run: prints to the standard output or error and returns
// the exit status (0 done, 1 failed, 2 wrong arguments).
int runCommandLineAction(const CommandLine& line, const QString& executable);

// The text of --help.
QString commandLineUsage();

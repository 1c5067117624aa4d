// The program's run from start to end: single-instance check, splash, tray and main
// window, the main window's load sequence, and shutdown.
#pragma once

class QApplication;

// Sets the application's names (they name the per-user folder and settings).
void setApplicationNames();

// Runs the program in an existing application object; returns the exit code.
int runProgram(QApplication& app);

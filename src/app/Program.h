// The program's run from start to end: single-instance check, splash, tray and main
// window, the main window's load sequence, and shutdown.
#pragma once

class QApplication;
class frmMain;

// Sets the application's names (they name the per-user folder and settings).
void setApplicationNames();

// Runs the program in an existing application object; returns the exit code.
int runProgram(QApplication& app);

// Closing the main window ends the event loop at once. Windows still open (dialogs, hidden
// windows) go with the process without running their own closing: a dialog that asks to
// save its changes must not keep a program alive that has no main window and no icon.
void endProgramWithMainWindow(frmMain& main);

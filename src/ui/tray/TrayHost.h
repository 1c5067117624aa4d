// What the tray needs from the main window. The main window implements it, so the tray
// library does not depend on the main window's.
#pragma once

#include <QString>

class TrayHost {
public:
    virtual ~TrayHost() = default;

    virtual bool isMainVisible() const = 0;
    // Normal window state, visible, brought forward.
    virtual void PopUp() = 0;
    // Plain hide (a window opened from the menu takes the main window's place).
    virtual void hideMain() = 0;
    // The user hides the main window to the tray (minimises it where there is no tray).
    virtual void hideToTray() = 0;
    virtual void focusMain() = 0;
    // The text of CmbApStr.
    virtual QString currentPatternName() const = 0;
    // Puts a stored pattern in place: txtAppend's text, then CmbApStr's text.
    virtual void applyStoredPattern(const QString& string, const QString& name) = 0;
    // Closes the main window, which ends the program.
    virtual void exitProgram() = 0;
};

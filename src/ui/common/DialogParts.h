// What the settings dialogs are built from: controls that carry their object name and, for
// assistive technology, their caption; and the Save / Cancel / Close row that each dialog
// also offers in its File menu.
#pragma once

#include <QString>

#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMenuBar;
class QPushButton;
class QWidget;

QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent);
QCheckBox* makeCheckBox(const QString& name, const QString& caption, QWidget* parent);
// A label that names `buddy`: its mnemonic moves there, and the buddy is read out with it.
QLabel* makeLabel(const QString& name, const QString& caption, QWidget* buddy, QWidget* parent);

// Closing with unsaved changes asks "Would you like to save your changes?"; Yes saves
// first. False when a save that failed must keep the dialog open with the user's changes.
bool mayCloseAfterAsking(bool saved, const std::function<bool()>& save);
// The same for a close event, whether it comes from Close, Esc, the close box or the
// program: a failure to ask keeps the dialog open.
bool mayCloseWithChanges(bool saved, const std::function<bool()>& save);

struct SaveCancelClose {
    QPushButton* save = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* close = nullptr;
    QMenuBar* menuBar = nullptr; // "&File" with the same three commands
    QHBoxLayout* buttons = nullptr;
};

// Makes the buttons cmdSave, cmdCancel and cmdExit and the File menu items mnuFSave,
// mnuFCancel and mnuFClose of `dialog`, each button and its item running one handler;
// Esc closes the dialog as Close does.
SaveCancelClose makeSaveCancelClose(QWidget* dialog, const std::function<void()>& save,
                                    const std::function<void()>& cancel,
                                    const std::function<void()>& close);

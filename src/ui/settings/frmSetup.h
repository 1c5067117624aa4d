// The system settings dialog: accounting system, automatic start of scanning, the shared
// database and the return pattern (its editor is PatternFrame). Saving writes the settings
// row of the local database and puts the new values in place in the running program. The
// start with the desktop session is the user's autostart entry, changed at once.
#pragma once

#include "ui/settings/SetupController.h"
#include "ui/settings/frmCmdKeys.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

struct AppContext;

class PatternFrame;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class frmSetup : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Velmora System Setup");

    // Saves through the context's settings store and follows its changes; asks through
    // its prompter.
    frmSetup(SetupLinks links, AppContext& context, QWidget* parent = nullptr);
    ~frmSetup() override;

    // Fills the dialog from accsys.mdb and the settings row; a failure ends it silently.
    void Form_Load();
    // Each time the dialog becomes the active window.
    void Form_Activate();

    // No change the user might want to save: the controls show what was last loaded,
    // saved or cancelled.
    bool IsSaved() const;
    // The accounting box's text: the current accounting system.
    QString accountingSystem() const;
    PatternFrame* patternFrame() const { return m_fraAppend; }
    // The command keys dialog of this dialog, once "Commands Codes" has made it.
    frmCmdKeys* commandKeys() const { return m_cmdKeys; }

    // Inserts into the pattern text (the command keys dialog's Send).
    bool AddCmdChar(const QString& text);

    // The handlers of the buttons and menu items. Save returns whether the settings were
    // stored (or there was no row to store them in).
    bool cmdSave_Click();
    void cmdCancel_Click();
    void cmdExit_Click();
    void CmdBrowse_Click();
    // "Start When I Log In": writes or removes the user's autostart entry at once; not
    // part of Save and no change to IsSaved.
    void chkLogIn_Click();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void save();
    // What Save would store, as the controls show it.
    SetupValues values() const;
    void markSaved() { m_controller.markSaved(values()); }
    // Another dialog saved an accounting system.
    void accountingSaved(const QString& name);
    void showDatabaseFrame();
    void openCommandKeys();

    AppContext& m_context;
    SetupController m_controller;
    bool m_activating = false;
    bool m_caretPlaced = false; // the caret goes to the pattern's end on the first showing
    QPointer<frmCmdKeys> m_cmdKeys;

    QGroupBox* m_fraSetup = nullptr;
    QComboBox* m_cmbAccSystem = nullptr;
    PatternFrame* m_fraAppend = nullptr;
    QCheckBox* m_ChUseSharedDB = nullptr;
    QCheckBox* m_chkAutoStart = nullptr;
    QCheckBox* m_chkLogIn = nullptr;
    QGroupBox* m_FrameDBPath = nullptr;
    QLineEdit* m_TxtDBLocation = nullptr;
    QPushButton* m_CmdBrowse = nullptr;
    QPushButton* m_cmdSave = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    QPushButton* m_cmdExit = nullptr;
};

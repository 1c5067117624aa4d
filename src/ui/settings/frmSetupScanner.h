// The scanner settings dialog: port, line settings, CR LF framing, acknowledgement and
// wedge mode, stored in the settings row of the local database; and its test area, which
// opens the port with the choices on the screen (saved or not) and shows each scan, what
// the scanner appended and its translation, without typing anything.
#pragma once

#include "ui/common/FeatureWindows.h"
#include "ui/settings/ScannerSetupController.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

struct AppContext;

struct AppError;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmSetupScanner : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Velmora Scanner Setup");
    static inline const QString kTestCaption = QStringLiteral("&Test");
    static inline const QString kStopCaption = QStringLiteral("S&top");

    // Saves through the context's settings store; asks and reports through its prompter.
    explicit frmSetupScanner(AppContext& context, QWidget* parent = nullptr);
    ~frmSetupScanner() override;

    // Fills the dialog from the settings row (and puts the row's values into the
    // settings); a failure ends it silently.
    void Form_Load();
    // Each time the dialog becomes the active window.
    void Form_Activate();

    // No change the user might want to save: the controls show what was last loaded,
    // saved or cancelled (a port typed into the box counts as much as one picked).
    bool IsSaved() const;
    bool isTesting() const { return m_controller.isTesting(); }

    // The handlers of the buttons and menu items. Save returns whether it finished.
    void cmdTest_Click();
    bool cmdSave_Click();
    void cmdCancel_Click();
    void cmdExit_Click();

    // The test's translation: the box "Return Scan Value Without Translation" in place of
    // the wedge setting, the local table opened by the test in place of scanning's.
    QString ReturnValueTest(const QString& scan, double& unit) {
        return m_controller.ReturnValueTest(scan, unit);
    }

    // The test's own port and reception timer.
    SerialPort& MSComm1() { return m_controller.MSComm1(); }
    QTimer& Timer1() { return m_controller.Timer1(); }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void save();
    void showResults(bool visible);
    // A pick from a list, or (`clicked`) a click on a box that changes how the port is used.
    void pickedLineChoice(bool clicked = false) { m_controller.choiceChanged(clicked); }
    void portPicked(int index);
    void showTestState(ScannerSetupController::TestState state);

    // The choices as the controls show them.
    ScannerChoices values() const;
    void markSaved() { m_controller.markSaved(values()); }

    bool m_activating = false;
    ScannerSetupController m_controller;
    QString m_portText; // the port box's last number, back after a failed device pick

    QGroupBox* m_fraSetup = nullptr;
    QComboBox* m_cmbComPort = nullptr;
    QLabel* m_lblPortDevice = nullptr;
    QComboBox* m_cmbPortSettings = nullptr;
    QCheckBox* m_chkCRLF = nullptr;
    QCheckBox* m_ChAck = nullptr;
    QCheckBox* m_ChRetAsScan = nullptr;
    QGroupBox* m_fraTest = nullptr;
    QPushButton* m_cmdTest = nullptr;
    QLabel* m_Label1 = nullptr;
    QLabel* m_Label2 = nullptr;
    QLabel* m_Label5 = nullptr;
    QLabel* m_Label6 = nullptr;
    QLineEdit* m_txtScan = nullptr;
    QLineEdit* m_txtReturn = nullptr;
    QLineEdit* m_txtAppend = nullptr;
    QLineEdit* m_TxtUnit = nullptr;
    QPushButton* m_cmdSave = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    QPushButton* m_cmdExit = nullptr;
};

// Registers the scanner settings window with the window catalogue for as long as it
// lives. The main menu has one dialog at a time (asking again brings it forward); the
// tray makes a new one each time.
class ScannerSetupWindows : public QObject {
    Q_OBJECT
public:
    explicit ScannerSetupWindows(AppContext& context, QObject* parent = nullptr);
    ~ScannerSetupWindows() override;

private:
    std::unique_ptr<QWidget> make(WindowRequester requester);
    AppContext& m_context;
    QPointer<frmSetupScanner> m_mainMenuDialog;
};

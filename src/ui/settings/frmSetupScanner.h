// The scanner settings dialog: port, line settings, CR LF framing, acknowledgement and
// wedge mode, stored in the settings row of the local database; and its test area, which
// opens the port with the choices on the screen (saved or not) and shows each scan, what
// the scanner appended and its translation, without typing anything.
#pragma once

#include "scan/ScanFramer.h"
#include "scan/SerialPort.h"
#include "scan/TranslationLookup.h"
#include "ui/common/FeatureWindows.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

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

    explicit frmSetupScanner(QWidget* parent = nullptr);
    ~frmSetupScanner() override;

    // Fills the dialog from the settings row (and puts the row's values into the
    // settings); a failure ends it silently.
    void Form_Load();
    // Each time the dialog becomes the active window.
    void Form_Activate();

    // No change the user might want to save: the controls show what was last loaded,
    // saved or cancelled (a port typed into the box counts as much as one picked).
    bool IsSaved() const;
    bool isTesting() const { return m_testing; }

    // The handlers of the buttons and menu items. Save returns whether it finished.
    void cmdTest_Click();
    bool cmdSave_Click();
    void cmdCancel_Click();
    void cmdExit_Click();

    // The test's translation: the box "Return Scan Value Without Translation" in place of
    // the wedge setting, the local table opened by the test in place of scanning's.
    QString ReturnValueTest(const QString& scan, double& unit);

    // The test's own port and reception timer.
    SerialPort& MSComm1() { return m_MSComm1; }
    QTimer& Timer1() { return m_Timer1; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void loadSettingsRow();
    void save();
    void startTest();
    void stopTest() noexcept;
    void failedStart() noexcept;
    QString testFailureText(const AppError& e) const;
    void showResults(bool visible);
    // A pick from a list, or (`clicked`) a click on a box that changes how the port is
    // used. A list reports a "pick" also when the focus leaves its box; only a port or
    // line setting other than the running test's stops the test.
    void pickedLineChoice(bool clicked = false);
    void portPicked(int index);
    bool emitTestScan(const QString& scan);
    void showTestProblem(const QString& message);
    void onPortLost(const QString& message);

    // What Save would store, as the controls show it.
    struct Values {
        bool retAsScan = false;
        QString port;
        QString line;
        bool crlf = false;
        bool ack = false;
        bool operator==(const Values&) const = default;
    };
    Values values() const;
    void markSaved() { m_saved = values(); }

    Values m_saved;
    Values m_tested; // the choices the running test opened the port with
    bool m_testing = false;
    bool m_activating = false;

    SerialPort m_MSComm1;
    QTimer m_Timer1;
    ScanFramer m_framer;
    TranslationLookup m_lookup;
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
    explicit ScannerSetupWindows(QObject* parent = nullptr);
    ~ScannerSetupWindows() override;

private:
    std::unique_ptr<QWidget> make(WindowRequester requester);
    QPointer<frmSetupScanner> m_mainMenuDialog;
};

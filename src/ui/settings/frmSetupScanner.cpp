// The scanner settings dialog and its test area.
#include "ui/settings/frmSetupScanner.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "scan/PortMap.h"
#include "store/Convert.h"
#include "store/Database.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/ReturnPattern.h"
#include "store/SettingsStore.h"
#include "ui/common/BusyCursorGuard.h"
#include "ui/common/DialogParts.h"
#include "ui/settings/PortList.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

const QStringList kPortSettings = {QStringLiteral("9600,E,7,1"), QStringLiteral("9600,N,7,2"),
                                   QStringLiteral("9600,N,8,1"), QStringLiteral("4800,N,8,2")};

QComboBox* makeComboBox(const QString& name, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

QLineEdit* makeResultBox(const QString& name, QWidget* parent) {
    auto* t = new QLineEdit(parent);
    t->setObjectName(name);
    // A result to be read: read-only rather than greyed out.
    t->setReadOnly(true);
    return t;
}

QString localDatabase() {
    return dataFolder() + QStringLiteral("/dbScan");
}

} // namespace

frmSetupScanner::frmSetupScanner(QWidget* parent) : QWidget(parent), m_framer(m_MSComm1, m_Timer1) {
    setObjectName(QStringLiteral("frmSetupScanner"));
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);
    m_Timer1.setInterval(0);
    buildControls();
    showResults(false);

    ScanFramer::Hooks hooks;
    // The boxes on the screen, not the stored settings, decide how the test frames and
    // acknowledges: the user tries a choice before saving it.
    hooks.crlf = [this] { return m_chkCRLF->isChecked(); };
    hooks.ack = [this] { return m_ChAck->isChecked(); };
    hooks.emitScan = [this](const QString& scan) {
        return emitTestScan(scan) ? ScanAnswer::Typed : ScanAnswer::Skipped;
    };
    hooks.batchAppended = [this] { m_txtAppend->setText(QStringLiteral("Nothing")); };
    hooks.terminatorRemoved = [this](ScanFramer::Terminator t) {
        if (t == ScanFramer::Terminator::CrLf) {
            m_txtAppend->setText(QStringLiteral("<Ret>"));
        } else if (t == ScanFramer::Terminator::Tab) {
            m_txtAppend->setText(QStringLiteral("<Tab>"));
        }
    };
    hooks.ackFailed = [this](const QString& message) { showTestProblem(message); };
    hooks.bufferDropped = hooks.ackFailed;
    m_framer.setHooks(std::move(hooks));
    connect(&m_MSComm1, &SerialPort::OnComm, this, [this] { m_framer.onComm(); });
    connect(&m_Timer1, &QTimer::timeout, this, [this] { m_framer.onTick(); });
    connect(&m_MSComm1, &SerialPort::portLost, this, &frmSetupScanner::onPortLost);
}

frmSetupScanner::~frmSetupScanner() {
    stopTest();
}

void frmSetupScanner::buildControls() {
    m_fraSetup = new QGroupBox(QStringLiteral("Settings"), this);
    m_fraSetup->setObjectName(QStringLiteral("fraSetup"));
    m_cmbComPort = makeComboBox(QStringLiteral("cmbComPort"), m_fraSetup);
    m_cmbComPort->setItemDelegate(new PortListDelegate(m_cmbComPort));
    auto* label3 =
        makeLabel(QStringLiteral("Label3"), QStringLiteral("Com Port:"), m_cmbComPort, m_fraSetup);
    m_lblPortDevice = new QLabel(m_fraSetup);
    m_lblPortDevice->setObjectName(QStringLiteral("lblPortDevice"));
    m_cmbPortSettings = makeComboBox(QStringLiteral("cmbPortSettings"), m_fraSetup);
    auto* label4 = makeLabel(QStringLiteral("Label4"), QStringLiteral("Port Setting:"),
                             m_cmbPortSettings, m_fraSetup);
    m_chkCRLF =
        makeCheckBox(QStringLiteral("chkCRLF"), QStringLiteral("Break On  CR/LF"), m_fraSetup);
    m_ChAck = makeCheckBox(QStringLiteral("ChAck"), QStringLiteral("Send Ack"), m_fraSetup);
    m_ChRetAsScan =
        makeCheckBox(QStringLiteral("ChRetAsScan"),
                     QStringLiteral("Return Scan Value Without Translation"), m_fraSetup);
    auto* setupGrid = new QGridLayout(m_fraSetup);
    setupGrid->addWidget(label3, 0, 0);
    setupGrid->addWidget(m_cmbComPort, 0, 1);
    setupGrid->addWidget(m_lblPortDevice, 1, 1);
    setupGrid->addWidget(label4, 2, 0);
    setupGrid->addWidget(m_cmbPortSettings, 2, 1);
    setupGrid->addWidget(m_chkCRLF, 3, 0, 1, 2);
    setupGrid->addWidget(m_ChAck, 4, 0, 1, 2);
    setupGrid->addWidget(m_ChRetAsScan, 5, 0, 1, 2);

    m_fraTest = new QGroupBox(QStringLiteral("Scanner Test Area"), this);
    m_fraTest->setObjectName(QStringLiteral("fraTest"));
    m_cmdTest = makeButton(QStringLiteral("cmdTest"), kTestCaption, m_fraTest);
    m_txtScan = makeResultBox(QStringLiteral("txtScan"), m_fraTest);
    m_txtReturn = makeResultBox(QStringLiteral("txtReturn"), m_fraTest);
    m_txtAppend = makeResultBox(QStringLiteral("txtAppend"), m_fraTest);
    m_TxtUnit = makeResultBox(QStringLiteral("TxtUnit"), m_fraTest);
    m_Label1 =
        makeLabel(QStringLiteral("Label1"), QStringLiteral("Scan Value:"), m_txtScan, m_fraTest);
    m_Label2 = makeLabel(QStringLiteral("Label2"), QStringLiteral("Return Value:"), m_txtReturn,
                         m_fraTest);
    m_Label5 = makeLabel(QStringLiteral("Label5"), QStringLiteral("Scanner Appends:"), m_txtAppend,
                         m_fraTest);
    m_Label6 = makeLabel(QStringLiteral("Label6"), QStringLiteral("Unit of Measure:"), m_TxtUnit,
                         m_fraTest);
    auto* testGrid = new QGridLayout(m_fraTest);
    testGrid->addWidget(m_cmdTest, 0, 0);
    testGrid->addWidget(m_Label1, 1, 0);
    testGrid->addWidget(m_txtScan, 1, 1);
    testGrid->addWidget(m_Label2, 2, 0);
    testGrid->addWidget(m_txtReturn, 2, 1);
    testGrid->addWidget(m_Label5, 3, 0);
    testGrid->addWidget(m_txtAppend, 3, 1);
    testGrid->addWidget(m_Label6, 4, 0);
    testGrid->addWidget(m_TxtUnit, 4, 1);

    const SaveCancelClose row = makeSaveCancelClose(
        this, [this] { cmdSave_Click(); }, [this] { cmdCancel_Click(); },
        [this] { cmdExit_Click(); });
    m_cmdSave = row.save;
    m_cmdCancel = row.cancel;
    m_cmdExit = row.close;

    auto* outer = new QVBoxLayout(this);
    outer->setMenuBar(row.menuBar);
    outer->addWidget(m_fraSetup);
    outer->addWidget(m_fraTest);
    outer->addLayout(row.buttons);

    connect(m_cmbComPort, &QComboBox::activated, this, &frmSetupScanner::portPicked);
    connect(m_cmbComPort, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (m_cmbComPort->findData(text, PortList::kDeviceRole) < 0) {
            m_portText = text;
        }
        m_lblPortDevice->setText(PortList::describe(text, iniFilePath()));
    });
    connect(m_cmbPortSettings, &QComboBox::activated, this, [this] { pickedLineChoice(); });
    connect(m_chkCRLF, &QCheckBox::clicked, this, [this] { pickedLineChoice(true); });
    connect(m_ChRetAsScan, &QCheckBox::clicked, this, [this] { pickedLineChoice(true); });
    // The running test reads "Send Ack" at each scan: no restart needed.
    connect(m_cmdTest, &QPushButton::clicked, this, [this] { cmdTest_Click(); });
}

void frmSetupScanner::Form_Load() {
    // A failure ends the load where it stands, without a message.
    ignoringFailures([this] {
        loadSettingsRow();
        const AppSettingsRecord& s = SettingsStore::instance().current();
        PortList::fill(*m_cmbComPort, iniFilePath());
        m_cmbComPort->setEditText(s.ComPort);
        m_cmbPortSettings->clear();
        m_cmbPortSettings->addItems(kPortSettings);
        m_cmbPortSettings->setEditText(s.PortSetting);
        m_ChRetAsScan->setChecked(s.RetAsScan);
        m_chkCRLF->setChecked(s.CRLF);
        m_ChAck->setChecked(s.ACK);
        showResults(false);
    });
    markSaved();
}

void frmSetupScanner::loadSettingsRow() {
    SettingsStore& store = SettingsStore::instance();
    const std::optional<SettingsRow> row = store.readRow();
    if (!row) {
        return;
    }
    AppSettingsRecord& s = store.record();
    // The same defaults as at start-up: an empty port field must not end the load.
    s.ComPort = row->comPort();
    s.PortSetting = row->portSetting();
    s.CRLF = required(row->CRLF, QStringLiteral("CRLF"));
    s.ACK = required(row->ACK, QStringLiteral("ACK"));
    s.RetAsScan = required(row->RetAsScan, QStringLiteral("RetAsScan"));
}

void frmSetupScanner::Form_Activate() {
    // Coming back to the dialog keeps its unsaved changes.
}

frmSetupScanner::Values frmSetupScanner::values() const {
    return Values{.retAsScan = m_ChRetAsScan->isChecked(),
                  .port = m_cmbComPort->currentText(),
                  .line = m_cmbPortSettings->currentText(),
                  .crlf = m_chkCRLF->isChecked(),
                  .ack = m_ChAck->isChecked()};
}

bool frmSetupScanner::IsSaved() const {
    return values() == m_saved;
}

void frmSetupScanner::showResults(bool visible) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_Label1, m_Label2, m_Label5, m_txtScan,
                                                      m_txtReturn, m_txtAppend}) {
        w->setVisible(visible);
    }
    // The unit is kept for whoever reads the box, never shown.
    m_Label6->setVisible(false);
    m_TxtUnit->setVisible(false);
}

void frmSetupScanner::pickedLineChoice(bool clicked) {
    if (!m_testing) {
        return;
    }
    const Values now = values();
    if (clicked || now.port != m_tested.port || now.line != m_tested.line) {
        stopTest();
    }
}

void frmSetupScanner::portPicked(int index) {
    const QString device = m_cmbComPort->itemData(index, PortList::kDeviceRole).toString();
    if (device.isEmpty()) {
        pickedLineChoice();
        return;
    }
    const QString before = m_portText;
    const bool mapped = runHandler(
        [this, &device] {
            const int n = mapDeviceToNumber(device, iniFilePath());
            PortList::fill(*m_cmbComPort, iniFilePath());
            m_cmbComPort->setEditText(QString::number(n));
            pickedLineChoice();
        },
        [this, &before] { m_cmbComPort->setEditText(before); });
    Q_UNUSED(mapped);
}

bool frmSetupScanner::cmdSave_Click() {
    return runHandler([this] { save(); });
}

void frmSetupScanner::save() {
    const BusyCursorGuard busy;
    const bool retAsScan = m_ChRetAsScan->isChecked();
    const QString port = m_cmbComPort->currentText();
    const QString line = m_cmbPortSettings->currentText();
    const bool crlf = m_chkCRLF->isChecked();
    const bool ack = m_ChAck->isChecked();
    // The running program takes the values only once the row holds them.
    SettingsStore::instance().saveScanner(
        {.RetAsScan = retAsScan, .ComPort = port, .PortSetting = line, .CRLF = crlf, .ACK = ack});
    markSaved();
    m_cmdExit->setFocus();
}

void frmSetupScanner::cmdCancel_Click() {
    markSaved();
}

void frmSetupScanner::cmdExit_Click() {
    // The question about unsaved changes is the close event's, whichever way it comes.
    close();
}

void frmSetupScanner::cmdTest_Click() {
    if (m_testing) {
        stopTest();
        return;
    }
    HandlerGuard guard;
    guard.format = [this](const AppError& e) { return testFailureText(e); };
    guard.reset = [this](const AppError&) { failedStart(); };
    runHandler([this] { startTest(); }, guard);
}

void frmSetupScanner::startTest() {
    m_txtScan->clear();
    m_txtReturn->clear();
    m_txtAppend->clear();
    m_TxtUnit->clear();
    showResults(true);
    // The local table, also while a shared database is in use.
    m_lookup.open(localDatabase());
    m_MSComm1.setSettings(m_cmbPortSettings->currentText());
    m_MSComm1.setCommPort(toInt16(m_cmbComPort->currentText()));
    m_MSComm1.setInBufferSize(512);
    m_MSComm1.setRThreshold(1);
    m_MSComm1.setPortOpen(true);
    m_framer.reset();
    m_tested = values();
    m_testing = true;
    m_cmdTest->setText(kStopCaption);
    m_cmdTest->setAccessibleName(QString(kStopCaption).remove(u'&'));
    // The same wait as scanning uses, from the same file.
    appSettings().ScanTimeout = scanTimeoutFromIni();
}

void frmSetupScanner::stopTest() noexcept {
    ignoringFailures([this] {
        showResults(false);
        m_cmdTest->setText(kTestCaption);
        m_cmdTest->setAccessibleName(QString(kTestCaption).remove(u'&'));
    });
    m_testing = false;
    m_lookup.close();
    ignoringFailures([this] { m_MSComm1.setPortOpen(false); });
    ignoringFailures([this] { m_MSComm1.setRThreshold(0); });
    ignoringFailures([this] { m_framer.reset(); });
}

void frmSetupScanner::failedStart() noexcept {
    // Everything that the start may have opened goes, whatever failed.
    stopTest();
}

QString frmSetupScanner::testFailureText(const AppError& e) const {
    // The port as the user wrote it: the text may be no number at all.
    if (e.number == ErrNo::kPortAlreadyOpen) {
        return QStringLiteral("Com Port#") + m_cmbComPort->currentText() +
               QStringLiteral(" is already open");
    }
    if (e.number == ErrNo::kInvalidPort) {
        return QStringLiteral("Com Port#") + m_cmbComPort->currentText() +
               QStringLiteral(" is not a valid port number");
    }
    return errorMessageText(e);
}

QString frmSetupScanner::ReturnValueTest(const QString& scan, double& unit) {
    const Translation t = m_lookup.translate(scan, m_ChRetAsScan->isChecked());
    unit = t.unit;
    return t.value;
}

bool frmSetupScanner::emitTestScan(const QString& scan) {
    m_txtScan->setText(scan);
    try {
        double unit = 1.0;
        m_txtReturn->setText(ReturnValueTest(scan, unit));
        m_TxtUnit->setText(unitText(unit));
        return true;
    } catch (...) {
        // The test goes on; like scanning, a scan that could not be translated is not
        // acknowledged.
        showTestProblem(errorMessageText(currentErrorAsAppError()));
        m_TxtUnit->clear();
        return false;
    }
}

void frmSetupScanner::showTestProblem(const QString& message) {
    m_txtReturn->setText(QString(message).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
}

void frmSetupScanner::onPortLost(const QString& message) {
    if (!m_testing) {
        return;
    }
    stopTest();
    ignoringFailures([&message] {
        prompter().message(message + QStringLiteral(" The test has stopped."),
                           appSettings().AppTitle, PromptIcon::Critical, PromptButtons::Ok);
    });
}

bool frmSetupScanner::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        Form_Activate();
    }
    return QWidget::event(e);
}

void frmSetupScanner::closeEvent(QCloseEvent* e) {
    if (!mayCloseWithChanges(IsSaved(), [this] { return cmdSave_Click(); })) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
    if (!e->isAccepted()) {
        return;
    }
    // The port is free before scanning may start again.
    stopTest();
    FeatureWindows::featureWindowClosed();
}

ScannerSetupWindows::ScannerSetupWindows(QObject* parent) : QObject(parent) {
    FeatureWindows::registerWindow(FeatureWindow::ScannerSettings,
                                   [this](WindowRequester r) { return make(r); });
}

ScannerSetupWindows::~ScannerSetupWindows() {
    FeatureWindows::registerWindow(FeatureWindow::ScannerSettings, {});
}

std::unique_ptr<QWidget> ScannerSetupWindows::make(WindowRequester requester) {
    if (requester == WindowRequester::MainMenu && m_mainMenuDialog) {
        m_mainMenuDialog->raise();
        m_mainMenuDialog->activateWindow();
        return nullptr;
    }
    auto dialog = std::make_unique<frmSetupScanner>();
    dialog->Form_Load();
    if (requester == WindowRequester::MainMenu) {
        m_mainMenuDialog = dialog.get();
    }
    return dialog;
}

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
#include "ui/common/AppContext.h"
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

// Builds the dialog that edits the scanner's port, line settings and options, and registers it as
// a window. The controls hold the choices: values() reads them into a ScannerChoices, which the
// controller gets for saving, testing and comparing with the last saved state. Loading goes the
// other way, from the controller into the controls. Test results come back as controller signals
// that fill read-only boxes, so the controls have to exist before the signals are connected. A
// close first settles unsaved changes, then stops the test, and only then reports the window as
// closed.
const QStringList kPortSettings = {QStringLiteral("9600,E,7,1"), QStringLiteral("9600,N,7,2"),
                                   QStringLiteral("9600,N,8,1"), QStringLiteral("4800,N,8,2")};

// A box that takes typed text as well as a pick. NoInsert keeps Enter from adding the typed text
// to the list, which an editable combo box would otherwise do.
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

} // namespace

// The lambda given to the controller reads the controls through values(), and their pointers stay
// null until buildControls has run, so it must not be called before that. The connections below
// need the controls too: two of them use a result box as the receiver.
frmSetupScanner::frmSetupScanner(AppContext& context, QWidget* parent)
    : QWidget(parent),
      m_controller(context.settings, context.prompter, [this] { return values(); }) {
    setObjectName(QStringLiteral("frmSetupScanner"));
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);
    buildControls();
    // Hides the result boxes before the dialog is first shown; otherwise they would appear with
    // their parent.
    showResults(false);
    connect(&m_controller, &ScannerSetupController::testStateChanged, this,
            &frmSetupScanner::showTestState);
    connect(&m_controller, &ScannerSetupController::appendedShown, m_txtAppend,
            &QLineEdit::setText);
    connect(&m_controller, &ScannerSetupController::scanShown, this,
            [this](const QString& scan, const QString& value, const QString& unit) {
                m_txtScan->setText(scan);
                m_txtReturn->setText(value);
                m_TxtUnit->setText(unit);
            });
    connect(&m_controller, &ScannerSetupController::problemShown, m_txtReturn, &QLineEdit::setText);
}

frmSetupScanner::~frmSetupScanner() = default;

// Each control gets its object name as it is made. The signals are connected last, so nothing done
// while building reaches the handlers.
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

    // QComboBox::activated comes only from a pick by the user. Setting the text from code, as
    // Form_Load and portPicked do, therefore does not count as a choice.
    connect(m_cmbComPort, &QComboBox::activated, this, &frmSetupScanner::portPicked);
    connect(m_cmbComPort, &QComboBox::editTextChanged, this, [this](const QString& text) {
        // Remembers the text unless it is the device of an entry in the list. After "3" and then a
        // text found as a device, m_portText is still "3", and portPicked can go back to it.
        if (m_cmbComPort->findData(text, PortList::kDeviceRole) < 0) {
            m_portText = text;
        }
        // Follows every change of the text, typed, picked or set by code, so the label always
        // describes what the box holds.
        m_lblPortDevice->setText(PortList::describe(text, iniFilePath()));
    });
    connect(m_cmbPortSettings, &QComboBox::activated, this, [this] { pickedLineChoice(); });
    // A click is sent for the user's action and not for setChecked, so loading the settings does
    // not tell the controller of a changed choice.
    connect(m_chkCRLF, &QCheckBox::clicked, this, [this] { pickedLineChoice(true); });
    connect(m_ChRetAsScan, &QCheckBox::clicked, this, [this] { pickedLineChoice(true); });
    // The running test reads "Send Ack" at each scan: no restart needed.
    connect(m_cmdTest, &QPushButton::clicked, this, [this] { cmdTest_Click(); });
}

void frmSetupScanner::Form_Load() {
    // A failure ends the load where it stands, without a message.
    ignoringFailures([this] {
        // The settings are read before any control is touched: if the read fails, the controls
        // stay as they were.
        const ScannerChoices s = m_controller.load();
        PortList::fill(*m_cmbComPort, iniFilePath());
        m_cmbComPort->setEditText(s.port);
        m_cmbPortSettings->clear();
        m_cmbPortSettings->addItems(kPortSettings);
        // The stored text goes in after the list is filled, because adding entries to an empty
        // combo box selects the first one and would leave "9600,E,7,1" in the box. A stored
        // setting that is not in the list is shown all the same.
        m_cmbPortSettings->setEditText(s.line);
        m_ChRetAsScan->setChecked(s.retAsScan);
        m_chkCRLF->setChecked(s.crlf);
        m_ChAck->setChecked(s.ack);
        showResults(false);
    });
    // Runs after a failed load too, so whatever the controls show then is the state later changes
    // are measured against.
    markSaved();
}

void frmSetupScanner::Form_Activate() {
    // Coming back to the dialog keeps its unsaved changes.
}

// Both boxes are editable, so currentText gives a typed entry just as it gives a picked one.
// Nothing is checked or trimmed here.
ScannerChoices frmSetupScanner::values() const {
    return ScannerChoices{.retAsScan = m_ChRetAsScan->isChecked(),
                          .port = m_cmbComPort->currentText(),
                          .line = m_cmbPortSettings->currentText(),
                          .crlf = m_chkCRLF->isChecked(),
                          .ack = m_ChAck->isChecked()};
}

bool frmSetupScanner::IsSaved() const {
    return m_controller.isSaved(values());
}

void frmSetupScanner::showResults(bool visible) {
    // The element type is spelled out because labels and line edits are different pointer types,
    // from which no common type would be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{m_Label1, m_Label2, m_Label5, m_txtScan,
                                                      m_txtReturn, m_txtAppend}) {
        w->setVisible(visible);
    }
    // The unit is kept for whoever reads the box, never shown.
    m_Label6->setVisible(false);
    m_TxtUnit->setVisible(false);
}

// An entry without a device is an ordinary choice and goes straight to the controller. An entry
// with a device is first mapped to a port number, and the box then shows that number: a device
// mapped to 5 leaves "5" in the box.
void frmSetupScanner::portPicked(int index) {
    const QString device = m_cmbComPort->itemData(index, PortList::kDeviceRole).toString();
    if (device.isEmpty()) {
        pickedLineChoice();
        return;
    }
    // A copy, because refilling the list and setting the text below can change m_portText through
    // editTextChanged, and the failure handler needs the value from before the pick.
    const QString before = m_portText;
    const bool mapped = runHandler(
        [this, &device] {
            const int n = mapDeviceToNumber(device, iniFilePath());
            // The list is rebuilt after the mapping, so it is filled from the ini file as the
            // mapping left it. The picked index may no longer fit the new list, which is why the
            // device was read first.
            PortList::fill(*m_cmbComPort, iniFilePath());
            m_cmbComPort->setEditText(QString::number(n));
            // Comes after the number is in the box: the controller reads the choices through
            // values() and would otherwise find the text of the picked entry.
            pickedLineChoice();
        },
        [this, &before] { m_cmbComPort->setEditText(before); });
    Q_UNUSED(mapped);
}

// The result matters to closeEvent, which passes this handler on as the way to save before
// closing.
bool frmSetupScanner::cmdSave_Click() {
    return runHandler([this] { save(); });
}

void frmSetupScanner::save() {
    const BusyCursorGuard busy;
    // The running program takes the values only once the row holds them.
    m_controller.save(values());
    // Reached only when the save did not throw; after a failure the focus stays where it was.
    m_cmdExit->setFocus();
}

// Writes nothing and leaves the controls as they are. The values on the screen become the ones
// IsSaved compares with.
void frmSetupScanner::cmdCancel_Click() {
    markSaved();
}

void frmSetupScanner::cmdExit_Click() {
    // The question about unsaved changes is the close event's, whichever way it comes.
    close();
}

void frmSetupScanner::cmdTest_Click() {
    // Only a start clears and shows the boxes. This happens before toggleTest, so a problem the
    // controller reports while starting lands in a visible box and is not wiped afterwards. On a
    // stop, showTestState hides them.
    if (!m_controller.isTesting()) {
        m_txtScan->clear();
        m_txtReturn->clear();
        m_txtAppend->clear();
        m_TxtUnit->clear();
        showResults(true);
    }
    m_controller.toggleTest();
}

// Keeps the button in step with the controller's state, however the test ended. The boxes are only
// hidden here; cmdTest_Click has already shown them for a start.
void frmSetupScanner::showTestState(ScannerSetupController::TestState state) {
    const bool running = state == ScannerSetupController::TestState::Running;
    if (!running) {
        showResults(false);
    }
    const QString caption = running ? kStopCaption : kTestCaption;
    m_cmdTest->setText(caption);
    // The ampersand marks the shortcut key and is not part of the name: "S&top" is announced as
    // "Stop".
    m_cmdTest->setAccessibleName(QString(caption).remove(u'&'));
}

bool frmSetupScanner::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        Form_Activate();
    }
    return QWidget::event(e);
}

void frmSetupScanner::closeEvent(QCloseEvent* e) {
    // The save handler runs only if the user is to be asked and wants it. When closing is refused
    // the dialog stays open, and a running test goes on because it has not been stopped yet.
    if (!mayCloseWithChanges(IsSaved(), [this] { return cmdSave_Click(); })) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
    if (!e->isAccepted()) {
        return;
    }
    // The port is free before scanning may start again.
    m_controller.stopTest();
    FeatureWindows::featureWindowClosed();
}

ScannerSetupWindows::ScannerSetupWindows(AppContext& context, QObject* parent)
    : QObject(parent), m_context(context) {
    FeatureWindows::registerWindow(FeatureWindow::ScannerSettings,
                                   [this](WindowRequester r) { return make(r); });
}

ScannerSetupWindows::~ScannerSetupWindows() {
    // The registered function holds a pointer to this object, so an empty one replaces it before
    // the object is gone.
    FeatureWindows::registerWindow(FeatureWindow::ScannerSettings, {});
}

// Returns a loaded dialog that the caller owns, or null when the main menu's existing dialog was
// brought forward instead. Dialogs made for the tray are not remembered, so a request from the
// main menu never raises one of them.
std::unique_ptr<QWidget> ScannerSetupWindows::make(WindowRequester requester) {
    if (requester == WindowRequester::MainMenu && m_mainMenuDialog) {
        m_mainMenuDialog->raise();
        m_mainMenuDialog->activateWindow();
        return nullptr;
    }
    auto dialog = std::make_unique<frmSetupScanner>(m_context);
    dialog->Form_Load();
    if (requester == WindowRequester::MainMenu) {
        // A QPointer does not own the dialog and turns null when it is destroyed, so the next
        // request from the main menu makes a new one.
        m_mainMenuDialog = dialog.get();
    }
    return dialog;
}

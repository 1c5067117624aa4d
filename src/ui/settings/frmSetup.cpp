// The system settings dialog.
#include "ui/settings/frmSetup.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "store/Autostart.h"
#include "store/SettingsStore.h"
#include "ui/common/AppContext.h"
#include "ui/common/BusyCursorGuard.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FeatureWindows.h"
#include "ui/settings/PatternFrame.h"
#include "ui/settings/PatternTextBox.h"
#include "ui/settings/frmCmdKeys.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

frmSetup::frmSetup(SetupLinks links, AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context),
      m_controller(context.settings, context.prompter, std::move(links)) {
    setObjectName(QStringLiteral("frmSetup"));
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);
    buildControls();
    connect(&m_controller, &SetupController::accountingSaved, this, &frmSetup::accountingSaved);
    connect(&m_controller, &SetupController::sharedShown, this,
            [this](const QString& path, bool on) {
                m_TxtDBLocation->setText(path);
                m_ChUseSharedDB->setChecked(on);
            });
    connect(&m_controller, &SetupController::accountingShown, this,
            [this](const QString& name) { m_cmbAccSystem->setEditText(name); });
    connect(&m_controller, &SetupController::patternShown, this,
            [this](const QString& pattern) { m_fraAppend->setPattern(pattern); });
}

frmSetup::~frmSetup() = default;

void frmSetup::buildControls() {
    m_fraSetup = new QGroupBox(QStringLiteral("Settings"), this);
    m_fraSetup->setObjectName(QStringLiteral("fraSetup"));

    auto* label1 = new QLabel(QStringLiteral("&Accounting Systems:"), m_fraSetup);
    label1->setObjectName(QStringLiteral("Label1"));
    m_cmbAccSystem = new QComboBox(m_fraSetup);
    m_cmbAccSystem->setObjectName(QStringLiteral("cmbAccSystem"));
    m_cmbAccSystem->setEditable(true);
    m_cmbAccSystem->setInsertPolicy(QComboBox::NoInsert);
    m_cmbAccSystem->setAccessibleName(QStringLiteral("Accounting Systems:"));
    label1->setBuddy(m_cmbAccSystem);

    m_fraAppend = new PatternFrame(m_context, m_fraSetup);
    m_fraAppend->onCodes = [this] { openCommandKeys(); };

    m_ChUseSharedDB = makeCheckBox(QStringLiteral("ChUseSharedDB"),
                                   QStringLiteral("Use Shared Database"), m_fraSetup);
    m_chkAutoStart = makeCheckBox(QStringLiteral("chkAutoStart"),
                                  QStringLiteral("Start Scan On Open"), m_fraSetup);
    m_chkLogIn = makeCheckBox(QStringLiteral("chkLogIn"), QStringLiteral("Start When I &Log In"),
                              m_fraSetup);
    m_chkLogIn->setAccessibleName(QStringLiteral("Start When I Log In"));

    m_FrameDBPath = new QGroupBox(QStringLiteral("Location of Shared DataBase"), m_fraSetup);
    m_FrameDBPath->setObjectName(QStringLiteral("FrameDBPath"));
    m_TxtDBLocation = new QLineEdit(m_FrameDBPath);
    m_TxtDBLocation->setObjectName(QStringLiteral("TxtDBLocation"));
    m_TxtDBLocation->setAccessibleName(QStringLiteral("Location of Shared DataBase"));
    auto* pathLabel = new QLabel(QStringLiteral("Pa&th:"), m_FrameDBPath);
    pathLabel->setObjectName(QStringLiteral("lblDBLocation"));
    pathLabel->setBuddy(m_TxtDBLocation);
    m_CmdBrowse = makeButton(QStringLiteral("CmdBrowse"), QStringLiteral("Browse"), m_FrameDBPath);
    auto* pathRow = new QHBoxLayout(m_FrameDBPath);
    pathRow->addWidget(pathLabel);
    pathRow->addWidget(m_TxtDBLocation, 1);
    pathRow->addWidget(m_CmdBrowse);

    auto* grid = new QGridLayout(m_fraSetup);
    grid->addWidget(label1, 0, 0);
    grid->addWidget(m_cmbAccSystem, 0, 1);
    grid->addWidget(m_fraAppend, 1, 0, 1, 2);
    grid->addWidget(m_ChUseSharedDB, 2, 0);
    grid->addWidget(m_chkAutoStart, 2, 1);
    grid->addWidget(m_FrameDBPath, 3, 0, 1, 2);
    grid->addWidget(m_chkLogIn, 4, 1);

    const SaveCancelClose row = makeSaveCancelClose(
        this, [this] { cmdSave_Click(); }, [this] { cmdCancel_Click(); },
        [this] { cmdExit_Click(); });
    m_cmdSave = row.save;
    m_cmdCancel = row.cancel;
    m_cmdExit = row.close;

    auto* outer = new QVBoxLayout(this);
    outer->setMenuBar(row.menuBar);
    outer->addWidget(m_fraSetup);
    outer->addLayout(row.buttons);

    connect(m_ChUseSharedDB, &QCheckBox::clicked, this, [this] { showDatabaseFrame(); });
    // Blanks around the path are dropped once the user is done with the box (dropping
    // them while typing would eat the blank of "Program Files").
    connect(m_TxtDBLocation, &QLineEdit::editingFinished, this, [this] {
        const QString trimmed = m_TxtDBLocation->text().trimmed();
        if (trimmed != m_TxtDBLocation->text()) {
            m_TxtDBLocation->setText(trimmed);
        }
    });
    connect(m_CmdBrowse, &QPushButton::clicked, this, [this] { CmdBrowse_Click(); });
    connect(m_chkLogIn, &QCheckBox::clicked, this, [this] { chkLogIn_Click(); });
}

void frmSetup::Form_Load() {
    m_chkLogIn->setChecked(isAutostartOn());
    m_fraAppend->setPattern(QString());
    // A failure ends the load where it stands, without a message.
    ignoringFailures([this] {
        m_cmbAccSystem->clear();
        m_cmbAccSystem->addItems(SetupController::accountingSystems());
        m_controller.load();
        m_chkAutoStart->setChecked(m_context.settings.current().autostart);
    });
    // What the load filled, also after a failure ended it, is the state to compare with.
    markSaved();
    m_caretPlaced = false;
}

void frmSetup::Form_Activate() {
    if (m_activating) {
        return;
    }
    m_activating = true;
    const auto done = qScopeGuard([this] { m_activating = false; });
    showDatabaseFrame();
    // The entry may have changed meanwhile (orvane --autostart, the desktop's own settings).
    m_chkLogIn->setChecked(isAutostartOn());
    // At the end of the pattern on opening; afterwards where the user left it, since the
    // user comes back from the command keys dialog to the caret or selection left there.
    if (!m_caretPlaced) {
        m_caretPlaced = true;
        m_fraAppend->textBox()->setCursorPosition(static_cast<int>(m_fraAppend->pattern().size()));
    }
    // A message here would reactivate the dialog and fail again; the list just stays as
    // it was.
    ignoringFailures([this] { m_fraAppend->refreshNames(); });
}

QString frmSetup::accountingSystem() const {
    return m_cmbAccSystem->currentText();
}

SetupValues frmSetup::values() const {
    return SetupValues{.accounting = m_cmbAccSystem->currentText(),
                       .autostart = m_chkAutoStart->isChecked(),
                       .shared = m_ChUseSharedDB->isChecked(),
                       .path = m_TxtDBLocation->text().trimmed(),
                       .pattern = m_fraAppend->pattern()};
}

bool frmSetup::IsSaved() const {
    return m_controller.state(values()) == SetupController::State::Saved;
}

void frmSetup::accountingSaved(const QString& name) {
    // A name the user is editing here stays, as an unsaved change against the new one.
    if (m_controller.followSavedAccounting(name, m_cmbAccSystem->currentText())) {
        m_cmbAccSystem->setEditText(name);
    }
}

bool frmSetup::AddCmdChar(const QString& text) {
    return m_fraAppend->AddCmdChar(text);
}

void frmSetup::showDatabaseFrame() {
    m_FrameDBPath->setVisible(m_ChUseSharedDB->isChecked());
}

bool frmSetup::cmdSave_Click() {
    return runHandler([this] { save(); });
}

void frmSetup::save() {
    const BusyCursorGuard busy;
    m_controller.save(values());
    m_cmdExit->setFocus();
}

void frmSetup::cmdCancel_Click() {
    markSaved();
    m_cmdExit->setFocus();
}

void frmSetup::cmdExit_Click() {
    // The question about unsaved changes is the close event's, whichever way it comes.
    close();
}

void frmSetup::CmdBrowse_Click() {
    // Cancel and failures change nothing, silently.
    ignoringFailures([this] {
        const std::optional<QString> chosen =
            m_controller.chooseSharedFile(m_TxtDBLocation->text());
        if (chosen) {
            m_TxtDBLocation->setText(*chosen);
        }
    });
}

void frmSetup::chkLogIn_Click() {
    const bool on = m_chkLogIn->isChecked();
    runHandler([on] { setAutostart(on, QCoreApplication::applicationFilePath()); });
    // After a failure the box shows what is really there.
    m_chkLogIn->setChecked(isAutostartOn());
}

void frmSetup::openCommandKeys() {
    if (!m_cmdKeys) {
        m_cmdKeys =
            new frmCmdKeys([this](const QString& code) { AddCmdChar(code); }, m_context, this);
    }
    m_cmdKeys->showKeys();
}

bool frmSetup::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        Form_Activate();
    }
    return QWidget::event(e);
}

void frmSetup::closeEvent(QCloseEvent* e) {
    if (!mayCloseWithChanges(IsSaved(), [this] { return cmdSave_Click(); })) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
    if (!e->isAccepted()) {
        return;
    }
    if (m_cmdKeys) {
        m_cmdKeys->close();
    }
    // Scanning back on (main window hidden to the tray) or the main window back.
    FeatureWindows::featureWindowClosed();
}

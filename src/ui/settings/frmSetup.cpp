// The system settings dialog.
#include "ui/settings/frmSetup.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "store/AccountingSystemsStore.h"
#include "store/Autostart.h"
#include "store/ProgramFolder.h"
#include "store/SettingsStore.h"
#include "ui/common/BusyCursorGuard.h"
#include "ui/common/FeatureWindows.h"
#include "ui/common/DialogParts.h"
#include "ui/settings/PatternFrame.h"
#include "ui/settings/PatternTextBox.h"
#include "ui/settings/SharedDatabase.h"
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

frmSetup::frmSetup(SetupLinks links, QWidget* parent) : QWidget(parent), m_links(std::move(links)) {
    setObjectName(QStringLiteral("frmSetup"));
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);
    buildControls();
    SettingsStore& store = SettingsStore::instance();
    connect(&store, &SettingsStore::changed, this,
            [this, &store] { accountingSaved(store.current().Accounting); });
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

    m_fraAppend = new PatternFrame(m_fraSetup);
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
        loadAccountingSystems();
        loadSettingsRow();
        m_chkAutoStart->setChecked(SettingsStore::instance().current().autostart);
    });
    // What the load filled, also after a failure ended it, is the state to compare with.
    markSaved();
    m_caretPlaced = false;
}

void frmSetup::loadAccountingSystems() {
    m_cmbAccSystem->clear();
    m_cmbAccSystem->addItems(
        accountingSystemNames(programFolder() + QStringLiteral("/accsys.mdb")));
}

void frmSetup::loadSettingsRow() {
    SettingsStore& store = SettingsStore::instance();
    const std::optional<SettingsRow> row = store.readRow();
    if (!row) {
        return;
    }
    AppSettingsRecord& s = store.record();
    // The same defaults as at start-up: an empty port field must not end the load.
    s.ComPort = row->comPort();
    s.PortSetting = row->portSetting();
    s.autostart = required(row->autostart, QStringLiteral("autostart"));
    // From memory: a shared database given up after a lost connection shows as unused.
    m_TxtDBLocation->setText(s.SharedDataBase);
    m_ChUseSharedDB->setChecked(s.IsDBShared);
    m_cmbAccSystem->setEditText(required(row->Accounting, QStringLiteral("Accounting")));
    s.Accounting = m_cmbAccSystem->currentText();
    m_fraAppend->setPattern(required(row->Append, QStringLiteral("Append")));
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

frmSetup::Values frmSetup::values() const {
    return Values{.accounting = m_cmbAccSystem->currentText(),
                  .autostart = m_chkAutoStart->isChecked(),
                  .shared = m_ChUseSharedDB->isChecked(),
                  .path = m_TxtDBLocation->text().trimmed(),
                  .pattern = m_fraAppend->pattern()};
}

bool frmSetup::IsSaved() const {
    return values() == m_saved;
}

void frmSetup::accountingSaved(const QString& name) {
    // A name the user is editing here stays, as an unsaved change against the new one.
    const bool untouched = m_cmbAccSystem->currentText() == m_saved.accounting;
    m_saved.accounting = name;
    if (untouched) {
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
    const QString accounting = m_cmbAccSystem->currentText();
    const bool autostart = m_chkAutoStart->isChecked();
    const QString pattern = m_fraAppend->pattern();
    const QString sharedPath = m_TxtDBLocation->text().trimmed();
    SettingsStore& store = SettingsStore::instance();
    if (store.hasRow()) {
        // The shared file is checked and upgraded before the row is written; the program
        // switches to it only once the row is stored.
        const bool share = m_ChUseSharedDB->isChecked() && ValidateSharedDatabase(sharedPath);
        store.saveSystem({.Accounting = accounting,
                          .autostart = autostart,
                          .Append = pattern,
                          .IsDBShared = share,
                          .SharedDataBase = sharedPath},
                         [this, &accounting, &pattern] {
                             if (m_links.showAccounting) {
                                 m_links.showAccounting(accounting);
                             }
                             // The main window takes the pattern from the database in use
                             // before the switch.
                             if (m_links.showPattern) {
                                 m_links.showPattern(pattern);
                             }
                         });
    }
    markSaved();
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
        const QString current = m_TxtDBLocation->text();
        const QString initial = !current.isEmpty() && FileExists(current) ? current : QString();
        const std::optional<QString> chosen = prompter().openFileName(
            QString(), initial, QStringLiteral("All (*.*)|*.*|Databases (*.mdb)|*.mdb"));
        if (chosen) {
            m_TxtDBLocation->setText(chosen->trimmed());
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
        m_cmdKeys = new frmCmdKeys([this](const QString& code) { AddCmdChar(code); }, this);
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

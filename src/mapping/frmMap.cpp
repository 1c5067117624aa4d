// The mapping window.
#include "mapping/frmMap.h"

#include "core/ErrorReport.h"
#include "import/SourceFormats.h"
#include "mapping/MapSettings.h"
#include "mapping/frmPreview.h"
#include "mapping/frmRejectedLines.h"
#include "mapping/quickbooks/QuickBooksLink.h"
#include "store/ProgramFolder.h"
#include "ui/common/BusyCursorGuard.h"
#include "ui/common/FeatureWindows.h"
#include "ui/common/frmMessage.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

#include <utility>

// Lets the user pick an item source and its fields, then hands the long work to m_controller and
// draws what comes back. A click checks the input and starts a preview or an update, with an
// ImportRequest or, for a QuickBooks source, just the scan text. Progress, results and the
// finished preview return through the signals connected here. The source kind lives in the
// controller and is decided when the source text changes, so the handlers read it through
// FileType. Form_Load has to follow construction, because the choices are filled there. Closing
// needs the controller's consent.
frmMap::frmMap(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_controller(context) {
    setObjectName(QStringLiteral("frmMap"));
    setWindowTitle(QStringLiteral("Map to Accounting"));
    setAccessibleName(QStringLiteral("Map to Accounting"));
    // Has to come before the connections: m_lblProgress is a receiver below and is null until the
    // controls exist.
    buildControls();
    connect(&m_controller, &MapController::stateChanged, this, &frmMap::showState);
    connect(&m_controller, &MapController::progressed, this, [this](int value, int maximum) {
        // The range goes first because QProgressBar ignores a value outside its current range.
        m_pbarMap->setRange(0, maximum);
        m_pbarMap->setValue(value);
    });
    connect(&m_controller, &MapController::stepShown, m_lblProgress, &QLabel::setText);
    connect(&m_controller, &MapController::resultShown, this, &frmMap::showResult);
    connect(&m_controller, &MapController::closeButtonFocused, this,
            [this] { m_cmdExit->setFocus(); });
    connect(&m_controller, &MapController::namesMessageShown, this, &frmMap::showNamesMessage);
    connect(&m_controller, &MapController::namesArrived, this, &frmMap::fillQuickBooksNames);
    connect(&m_controller, &MapController::previewReady, this, &frmMap::openPreview);
    connect(&m_controller, &MapController::workEnded, this, &frmMap::workEnded);
    connect(&m_controller, &MapController::closeNow, this, &QWidget::close);
    // The signal also comes for unrelated settings, and accountingChanged filters those out. With
    // this as context, the connection ends with the window.
    connect(&context.settings, &SettingsStore::changed, this, [this] { accountingChanged(); });
}

frmMap::~frmMap() = default;

// Loading ------------------------------------------------------------------------------

void frmMap::Form_Load() {
    const MapSettings stored = MapSettings::read();
    // Each list leaves out the delimiter stored for the other, so the two cannot offer the same
    // choice. With "," stored as UMDel0 and ";" as UMDel1, list 0 gets 15 of the 16 delimiters,
    // without ";", and selects ",".
    FillDelimiterList(0, stored.UMDel1);
    FillDelimiterList(1, stored.UMDel0);
    m_ChUnit->setChecked(stored.UMDel);
    // Set before restoreStoredChoices puts the source in, since fillDelimitedChoices reads this
    // box to decide whether the first line is a header.
    m_chkColumnNames->setChecked(stored.FirstLineNames);

    runHandler([this] {
        const BusyCursorGuard busy;
        for (QWidget* w : std::initializer_list<QWidget*>{
                 m_Frame1, m_lblItemSrc, m_lblItemScan, m_lblItemRet, m_txtItemSrc,
                 m_cmdBrowseItmSrc, m_cmdItemPrev, m_cmbItemMap[0], m_cmbItemMap[1],
                 m_cmbItemMap[2], m_cmbItemMap[3]}) {
            w->setEnabled(true);
        }
        // The return field is shown to be read, not typed: read-only rather than greyed out.
        m_txtItemRet->setEnabled(true);
        m_txtItemRet->setReadOnly(true);
        m_cmbItemDesc->clear();
        const QString accounting = m_controller.accountingSystem();
        setWindowTitle(accounting + kCaptionSuffix);
        m_shownAccounting = accounting;
        // Has to precede fillScanChoices, which takes the text restored here and selects the equal
        // field, or the first field if none matches.
        restoreStoredChoices();
        fillScanChoices(accounting);
        fillDescriptionChoices(accounting);
    });
}

// Another window saved another accounting system: the caption, the field choices and the
// source's kind follow it. A running import keeps the system it started with.
void frmMap::accountingChanged() {
    ignoringFailures([this] {
        const QString accounting = m_controller.accountingSystem();
        if (accounting == m_shownAccounting) {
            return; // another setting was saved
        }
        setWindowTitle(accounting + kCaptionSuffix);
        // m_shownAccounting stays unchanged on this path, so the next settings change after the
        // work still sees a difference and refills the lists.
        if (isWorking()) {
            return;
        }
        m_shownAccounting = accounting;
        // fillDescriptionChoices only appends, so the old system's fields have to go first.
        // fillScanChoices clears its own list.
        m_cmbItemDesc->clear();
        fillScanChoices(accounting);
        fillDescriptionChoices(accounting);
        // The text is the same, but running its handler again decides the kind anew and, for IIF
        // and QuickBooks sources, replaces a return field the new system does not have.
        txtItemSrc_Change();
    });
}

// Refreshes the caption alone; the field lists are left to accountingChanged.
void frmMap::Form_Activate() {
    ignoringFailures([this] { setWindowTitle(m_controller.accountingSystem() + kCaptionSuffix); });
}

bool frmMap::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        Form_Activate();
    }
    return QWidget::event(e);
}

// Deciding the source kind ----------------------------------------------------------------

// QuickBooks' custom field names -------------------------------------------------------------

void frmMap::showNamesMessage(bool shown) {
    if (!shown) {
        if (m_message) {
            m_message->close();
        }
        return;
    }
    m_message = new frmMessage(this);
    // Closing deletes the message and the QPointer turns null, so a later call with shown false
    // does nothing if the message has already gone.
    m_message->setAttribute(Qt::WA_DeleteOnClose);
    m_message->SetMessageText(
        QStringLiteral("Connecting to QuickBooks\r\nGetting Custom Field Names"), 2);
    m_message->show();
}

// Browse ----------------------------------------------------------------------------------

// Preview ---------------------------------------------------------------------------------

bool frmMap::checkBeforePreview() {
    const QString title = m_controller.appTitle();
    const QString text = m_txtItemSrc->text();
    // The result is always false, so a failed check can report and refuse in one return.
    const auto say = [this, &title](const QString& message, PromptIcon icon) {
        m_context.prompter.message(message, title, icon, PromptButtons::Ok);
        return false;
    };
    if (text.trimmed().isEmpty()) {
        return say(QStringLiteral("Please enter a source file"), PromptIcon::None);
    }
    // The trimmed path is tested, while the message quotes the text as typed.
    if (!FileExists(text.trimmed())) {
        say(QStringLiteral("Import File ") + text + QStringLiteral(" can not be found."),
            PromptIcon::Warning);
        m_txtItemSrc->setFocus();
        return false;
    }
    if (m_txtItemRet->text().isEmpty()) {
        return say(QStringLiteral("Please enter a return code"), PromptIcon::None);
    }
    if (m_cmbItemMap[0]->currentText().trimmed().isEmpty()) {
        return say(QStringLiteral("Please choose a scan control"), PromptIcon::None);
    }
    // Asked after the existence check, so a missing file is reported as not found rather than as
    // invalid.
    if (FileType() == SourceKind::kNone) {
        return say(QStringLiteral("Please enter a valid source file"), PromptIcon::None);
    }
    return true;
}

void frmMap::cmdItemPrev_Click() {
    if (isWorking()) {
        return;
    }
    runHandler([this] {
        // The checks come before the look for an open preview, so an emptied source field prompts
        // even while a preview is open.
        if (!checkBeforePreview()) {
            return;
        }
        if (m_preview) {
            // Built once when it opened: asking again only brings it forward.
            m_preview->show();
            m_preview->raise();
            m_preview->activateWindow();
            return;
        }
        startPreview();
    });
}

// Reads the controls as they stand at the click. Scan list 0 and the return text serve by default,
// and a delimited source replaces the scan field and adds its columns. QuickBooks sources branch
// off before this in both callers.
ImportRequest frmMap::request(const QString& source) const {
    ImportRequest r;
    r.kind = FileType();
    r.source = source;
    r.scanField = m_cmbItemMap[0]->currentText();
    r.returnField = m_txtItemRet->text();
    r.accounting = m_controller.accountingSystem();
    r.localPath = MapController::localPath();
    r.accsysPath = MapController::accsysPath();
    if (const SourceFormat* format = sourceFormat(FileType()); format && format->delimited()) {
        r.scanField = m_cmbItemMap[3]->currentText();
        r.columns.header = m_chkColumnNames->isChecked();
        // Nothing to choose from (a file written after its name was typed): the defaults.
        if (m_cmbItemRet->currentIndex() >= 0) {
            // List indexes start at 0 and column numbers at 1. For a three-column file with no
            // earlier choice that matches, fillDelimitedChoices selects return index 0 and scan
            // index 1, which become columns 1 and 2.
            r.columns.returnColumn = m_cmbItemRet->currentIndex() + 1;
        }
        if (m_cmbItemMap[3]->currentIndex() >= 0) {
            r.columns.scanColumn = m_cmbItemMap[3]->currentIndex() + 1;
        }
    }
    return r;
}

void frmMap::startPreview() {
    if (FileType() == SourceKind::kQuickBooks) {
        // False asks for the names to be read for a preview; cmdUpdateDB_Click passes true for an
        // update.
        m_controller.startQuickBooksRead(false, m_cmbItemMap[1]->currentText());
        return;
    }
    m_controller.startPreview(request(m_txtItemSrc->text().trimmed()));
}

// Update Table ----------------------------------------------------------------------------

void frmMap::warnSource(const QString& text, PromptIcon icon) {
    m_context.prompter.message(text, m_controller.appTitle(), icon, PromptButtons::Ok);
    m_txtItemSrc->setFocus();
}

void frmMap::cmdUpdateDB_Click() {
    if (isWorking()) {
        return;
    }
    runHandler([this] {
        // Runs before the source is checked, so the delimiter and header choices are kept even
        // when the update is refused.
        storeDelimiterSettings();
        const QString text = m_txtItemSrc->text();
        const QString source = text.trimmed();
        if (source.isEmpty()) {
            warnSource(QStringLiteral("Please specify an import file name."),
                       PromptIcon::Information);
            return;
        }
        if (!FileExists(source)) {
            warnSource(QStringLiteral("Import File ") + text + QStringLiteral(" can not be found."),
                       PromptIcon::Warning);
            return;
        }
        if (FileType() == SourceKind::kNone) {
            warnSource(QStringLiteral("Import File ") + text +
                           QStringLiteral(" is not a valid file."),
                       PromptIcon::Warning);
            return;
        }
        // Reached only with an existing source of a known kind. scanChoiceToStore gives a null
        // string when the shown list has nothing to choose, so a placeholder is not stored as a
        // choice.
        m_controller.storeChoicesOnUpdate(source, scanChoiceToStore(), m_txtItemRet->text());
        if (FileType() == SourceKind::kQuickBooks) {
            m_controller.startQuickBooksRead(true, m_cmbItemMap[1]->currentText());
            return;
        }
        m_controller.startImport(request(source));
    });
}

// Long work -------------------------------------------------------------------------------

void frmMap::showState(MapController::State state) {
    const bool working = state != MapController::State::Idle;
    // The stopping states change nothing but the cancel button: the inputs stay disabled and the
    // progress stays visible until the controller reports another state.
    if (state == MapController::State::StoppingImport ||
        state == MapController::State::StoppingPreview) {
        m_cmdCancel->setEnabled(false);
        return;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_txtItemSrc, m_cmdBrowseItmSrc,
                                                      m_cmdItemPrev, m_cmdUpdateDB}) {
        w->setEnabled(!working);
    }
    for (QAction* a : {m_mnuFBrowse, m_mnuFPrev, m_mnuFUpdate}) {
        a->setEnabled(!working);
    }
    if (working) {
        m_cmdRejected->setVisible(false);
        // A range of 0 to 1 at value 0 shows an empty bar; 0 to 0 would turn it into a busy
        // indicator.
        m_pbarMap->setRange(0, 1);
        m_pbarMap->setValue(0);
        // An earlier run that was stopped left this button disabled.
        m_cmdCancel->setEnabled(true);
        setCursor(Qt::BusyCursor);
        // A child without its own cursor shows its parent's, so the one button still usable during
        // work gets the arrow.
        m_cmdCancel->setCursor(Qt::ArrowCursor);
    } else {
        unsetCursor();
    }
    // While QuickBooks is asked for its field names the timed message window says so; that
    // question cannot be stopped halfway.
    const bool shown = working && state != MapController::State::FetchingNames;
    m_pbarMap->setVisible(shown);
    m_cmdCancel->setVisible(shown);
    m_lblProgress->setVisible(shown);
}

// showState hides the label on Idle, so a result stays readable only when it is shown after that.
// The rejected lines button is only ever revealed here; a new run or, when idle, a changed source
// hides it.
void frmMap::showResult(const QString& text, bool visible, bool rejectedLines) {
    m_lblProgress->setText(text);
    m_lblProgress->setVisible(visible);
    if (rejectedLines) {
        m_cmdRejected->setVisible(true);
    }
}

void frmMap::cmdCancel_Click() {
    // Only passes the wish on. The button is disabled once the controller reports a stopping
    // state.
    m_controller.cancelRequested();
}

void frmMap::openPreview(bool built) {
    // The window is the parent, so a preview still open is destroyed along with it.
    m_preview = new frmPreview(FileType(), built, this);
    m_preview->Form_Load();
    m_preview->show();
    m_preview->raise();
}

void frmMap::cmdRejected_Click() {
    runHandler([this] {
        if (m_rejected) {
            m_rejected->raise();
            m_rejected->activateWindow();
            return;
        }
        m_rejected = new frmRejectedLines(m_controller.lastDataPath(), this);
        m_rejected->show();
    });
}

// Closing ---------------------------------------------------------------------------------

void frmMap::cmdExit_Click() {
    // Goes through closeEvent, as the controller's closeNow does, so every way out meets the same
    // checks.
    close();
}

void frmMap::closeEvent(QCloseEvent* e) {
    // On refusal the window stays open. The controller can emit closeNow later, which calls close
    // and brings control back here to ask again.
    if (!m_controller.closeRequested()) {
        e->ignore();
        return;
    }
    // The remembered choices are kept; a failure to store them is told but does not keep
    // the window open.
    runHandler([this] {
        // The source is passed as typed; restoreStoredChoices trims it when it is read back.
        m_controller.storeChoicesOnClose(m_txtItemSrc->text(), scanChoiceToStore(),
                                         m_chkColumnNames->isChecked());
    });
    if (m_preview) {
        m_preview->close();
    }
    if (m_rejected) {
        m_rejected->close();
    }
    QWidget::closeEvent(e);
    // Announced only for a close that went ahead, since a refused one has returned above.
    FeatureWindows::featureWindowClosed();
}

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
#include "ui/common/DialogParts.h"
#include "ui/common/FeatureWindows.h"
#include "ui/common/frmMessage.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kNoChoices = QStringLiteral("No Choices");
const QString kNoOptions = QStringLiteral("no options");
const QString kColumn1 = QStringLiteral("Column 1");
const QString kColumn2 = QStringLiteral("Column 2");

QComboBox* makeList(const QString& name, bool editable, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(editable);
    if (editable) {
        c->setInsertPolicy(QComboBox::NoInsert);
    }
    return c;
}

QLineEdit* makeTextBox(const QString& name, QWidget* parent) {
    auto* t = new QLineEdit(parent);
    t->setObjectName(name);
    return t;
}

// The folder part of a path, up to and including its last separator; empty without one.
QString FolderOf(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return cut < 0 ? QString() : path.left(cut + 1);
}

} // namespace

frmMap::frmMap(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_controller(context) {
    setObjectName(QStringLiteral("frmMap"));
    setWindowTitle(QStringLiteral("Map to Accounting"));
    setAccessibleName(QStringLiteral("Map to Accounting"));
    buildControls();
    connect(&m_controller, &MapController::stateChanged, this, &frmMap::showState);
    connect(&m_controller, &MapController::progressed, this, [this](int value, int maximum) {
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
    connect(&context.settings, &SettingsStore::changed, this, [this] { accountingChanged(); });
}

frmMap::~frmMap() = default;

void frmMap::buildControls() {
    m_Frame1 = new QGroupBox(QStringLiteral("Map Item"), this);
    m_Frame1->setObjectName(QStringLiteral("Frame1"));

    m_txtItemSrc = makeTextBox(QStringLiteral("txtItemSrc"), m_Frame1);
    // Wide enough for a typical path to be read whole; it grows with the window.
    m_txtItemSrc->setMinimumWidth(m_txtItemSrc->fontMetrics().averageCharWidth() * 56);
    m_lblItemSrc =
        makeLabel(QStringLiteral("lblItemSrc"), QStringLiteral("Source:"), m_txtItemSrc, m_Frame1);
    m_cmdBrowseItmSrc =
        makeButton(QStringLiteral("cmdBrowseItmSrc"), QStringLiteral("&Browse"), m_Frame1);

    const QString initialTexts[] = {QStringLiteral("Combo1"), QStringLiteral("Combo2"),
                                    QStringLiteral("Combo3"), QStringLiteral("Combo4")};
    for (int i = 0; i < 4; ++i) {
        m_cmbItemMap[i] = makeList(QStringLiteral("cmbItemMap(%1)").arg(i), true, m_Frame1);
        m_cmbItemMap[i]->setEditText(initialTexts[i]);
        m_cmbItemMap[i]->setAccessibleName(QStringLiteral("Scan:"));
    }
    m_lblItemScan = makeLabel(QStringLiteral("lblItemScan"), QStringLiteral("Scan:"),
                              m_cmbItemMap[0], m_Frame1);
    m_cmbItemDesc = makeList(QStringLiteral("cmbItemDesc"), false, m_Frame1);
    m_cmbItemDesc->setAccessibleName(QStringLiteral("Description"));
    m_cmbItemDesc->setVisible(false);
    m_txtItemRet = makeTextBox(QStringLiteral("txtItemRet"), m_Frame1);
    m_lblItemRet =
        makeLabel(QStringLiteral("lblItemRet"), QStringLiteral("Return:"), m_txtItemRet, m_Frame1);
    // A delimited file's return column is chosen from its columns, in the return box's place.
    m_cmbItemRet = makeList(QStringLiteral("cmbItemRet"), false, m_Frame1);
    m_cmbItemRet->setAccessibleName(QStringLiteral("Return:"));
    m_cmbItemRet->setVisible(false);
    m_chkColumnNames = makeCheckBox(QStringLiteral("chkColumnNames"),
                                    QStringLiteral("First Line Holds Column &Names"), m_Frame1);
    m_chkColumnNames->setAccessibleName(QStringLiteral("First Line Holds Column Names"));
    m_chkColumnNames->setVisible(false);
    m_lblFileType = new QLabel(QStringLiteral("File Type:"), m_Frame1);
    m_lblFileType->setObjectName(QStringLiteral("lblFileType"));
    m_lblFileType->setVisible(false);

    auto* grid = new QGridLayout(m_Frame1);
    grid->addWidget(m_lblItemSrc, 0, 0);
    grid->addWidget(m_txtItemSrc, 0, 1);
    grid->addWidget(m_cmdBrowseItmSrc, 0, 2);
    grid->addWidget(m_lblItemScan, 1, 0);
    // All four lists share one place: whichever is shown stands where list 0 stands.
    for (QComboBox* list : m_cmbItemMap) {
        grid->addWidget(list, 1, 1);
    }
    grid->addWidget(m_lblItemRet, 2, 0);
    grid->addWidget(m_txtItemRet, 2, 1);
    grid->addWidget(m_cmbItemRet, 2, 1);
    grid->addWidget(m_chkColumnNames, 3, 1);
    grid->setColumnStretch(1, 1);
    showScanList(0);

    // The unit-of-measure choices are kept and stored but never shown.
    m_FrUnit = new QGroupBox(QStringLiteral("Barcode Record Format"), this);
    m_FrUnit->setObjectName(QStringLiteral("FrUnit"));
    auto* unitRow = new QHBoxLayout(m_FrUnit);
    const QString delimiterLabels[] = {QStringLiteral("##Barcode##"),
                                       QStringLiteral("##Unit of Measure ##")};
    for (int i = 0; i < 2; ++i) {
        m_CmbDel[i] = makeList(QStringLiteral("CmbDel(%1)").arg(i), false, m_FrUnit);
        unitRow->addWidget(makeLabel(QStringLiteral("lblDel(%1)").arg(i), delimiterLabels[i],
                                     m_CmbDel[i], m_FrUnit));
        unitRow->addWidget(m_CmbDel[i]);
    }
    m_FrUnit->setVisible(false);
    m_ChUnit =
        makeCheckBox(QStringLiteral("ChUnit"), QStringLiteral("Enable Units of Measure"), this);
    m_ChUnit->setVisible(false);
    m_cmdSave = makeButton(QStringLiteral("cmdSave"), QStringLiteral("Save"), this);
    m_cmdSave->setVisible(false);

    m_pbarMap = new QProgressBar(this);
    m_pbarMap->setObjectName(QStringLiteral("pbarMap"));
    m_pbarMap->setAccessibleName(QStringLiteral("Progress"));
    m_cmdCancel = makeButton(QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), this);
    m_lblProgress = new QLabel(this);
    m_lblProgress->setObjectName(QStringLiteral("lblProgress"));
    m_lblProgress->setAlignment(Qt::AlignCenter);
    m_lblProgress->setAccessibleName(QStringLiteral("Progress"));
    m_cmdRejected =
        makeButton(QStringLiteral("cmdRejected"), QStringLiteral("Rejected &Lines..."), this);
    m_pbarMap->setVisible(false);
    m_cmdCancel->setVisible(false);
    m_lblProgress->setVisible(false);
    m_cmdRejected->setVisible(false);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_pbarMap, 1);
    progressRow->addWidget(m_cmdCancel);
    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(m_lblProgress, 1);
    resultRow->addWidget(m_cmdRejected);

    m_cmdItemPrev = makeButton(QStringLiteral("cmdItemPrev"), QStringLiteral("&Preview"), this);
    m_cmdUpdateDB = makeButton(QStringLiteral("cmdUpdateDB"), QStringLiteral("Update Table"), this);
    m_cmdExit = makeButton(QStringLiteral("cmdExit"), QStringLiteral("&Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdItemPrev);
    buttons->addWidget(m_cmdUpdateDB);
    buttons->addWidget(m_cmdExit);

    auto* menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("mnuBar"));
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    const auto item = [file](const QString& name, const QString& caption) {
        QAction* a = file->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    m_mnuFBrowse = item(QStringLiteral("mnuFBrowse"), QStringLiteral("&Browse"));
    m_mnuFPrev = item(QStringLiteral("mnuFPrev"), QStringLiteral("&Preview Items"));
    m_mnuFUpdate = item(QStringLiteral("mnuFUpdate"), QStringLiteral("&Update Database"));
    m_mnuFClose = item(QStringLiteral("mnuFClose"), QStringLiteral("&Close"));

    auto* outer = new QVBoxLayout(this);
    outer->setMenuBar(menuBar);
    outer->addWidget(m_Frame1);
    outer->addWidget(m_FrUnit);
    outer->addWidget(m_ChUnit);
    outer->addLayout(progressRow);
    outer->addLayout(resultRow);
    outer->addLayout(buttons);

    const auto both = [this](QPushButton* button, QAction* action, void (frmMap::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    both(m_cmdBrowseItmSrc, m_mnuFBrowse, &frmMap::cmdBrowseItmSrc_Click);
    both(m_cmdItemPrev, m_mnuFPrev, &frmMap::cmdItemPrev_Click);
    both(m_cmdUpdateDB, m_mnuFUpdate, &frmMap::cmdUpdateDB_Click);
    both(m_cmdExit, m_mnuFClose, &frmMap::cmdExit_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(m_cmdRejected, &QPushButton::clicked, this, [this] { cmdRejected_Click(); });
    connect(m_txtItemSrc, &QLineEdit::textChanged, this, [this] { txtItemSrc_Change(); });
    connect(m_chkColumnNames, &QCheckBox::toggled, this,
            [this] { runHandler([this] { fillDelimitedChoices(); }); });
    connect(m_cmbItemRet, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!m_fillingColumns && m_cmbItemRet->isVisibleTo(this)) {
            m_txtItemRet->setText(text);
        }
    });
    for (int i = 0; i < 2; ++i) {
        connect(m_CmbDel[i], &QComboBox::currentIndexChanged, this,
                [this, i] { FillDelimiterList(1 - i, m_CmbDel[i]->currentText()); });
    }
}

void frmMap::showScanList(int index) {
    for (int i = 0; i < 4; ++i) {
        m_cmbItemMap[i]->setVisible(i == index);
    }
    m_lblItemScan->setBuddy(m_cmbItemMap[index]);
    showReturnList(index == 3);
}

QString frmMap::visibleScanText() const {
    if (m_cmbItemMap[3]->isVisibleTo(this)) {
        return m_cmbItemMap[3]->currentText();
    }
    return m_cmbItemMap[0]->isVisibleTo(this) ? m_cmbItemMap[0]->currentText()
                                              : m_cmbItemMap[1]->currentText();
}

// The scan choice worth remembering: the shown list's text, or a null string when the shown
// list offers nothing to choose (a source of no known kind, a company that gave no names, an
// accounting system without fields). A placeholder is never remembered over a real choice.
QString frmMap::scanChoiceToStore() const {
    if (m_cmbItemMap[2]->isVisibleTo(this)) {
        return {};
    }
    if (m_cmbItemMap[1]->isVisibleTo(this) && m_cmbItemMap[1]->count() == 0) {
        return {};
    }
    if (m_cmbItemMap[3]->isVisibleTo(this) && m_cmbItemMap[3]->count() == 0) {
        return {};
    }
    const QString text = visibleScanText();
    if (m_cmbItemMap[0]->isVisibleTo(this) && m_cmbItemMap[0]->count() == 0 && text == kNoChoices) {
        return {};
    }
    return text.isNull() ? QStringLiteral("") : text;
}

void frmMap::showReturnList(bool delimited) {
    m_txtItemRet->setVisible(!delimited);
    m_cmbItemRet->setVisible(delimited);
    m_chkColumnNames->setVisible(delimited);
    m_lblItemRet->setBuddy(delimited ? static_cast<QWidget*>(m_cmbItemRet) : m_txtItemRet);
}

// The column choices of a delimited source: its column names when its first line holds
// them, else "Column 1" to "Column N"; the choices stay as they were chosen, else the
// remembered ones, else return column 1 and scan column 2.
void frmMap::fillDelimitedChoices() {
    const SourceFormat* format = sourceFormat(FileType());
    if (!format || !format->delimited()) {
        return;
    }
    m_fillingColumns = true;
    const auto done = qScopeGuard([this] { m_fillingColumns = false; });
    QComboBox* scan = m_cmbItemMap[3];
    const QString path = m_txtItemSrc->text().trimmed();
    const bool header = m_chkColumnNames->isChecked();
    QStringList choices;
    // A path is typed one character at a time: a file that cannot be read offers the
    // default columns.
    ignoringFailures([&] {
        if (FileExists(path)) {
            choices = delimitedColumnChoices(path, format->delimiter, header);
        }
    });
    if (choices.isEmpty() && !header) {
        choices = {kColumn1, kColumn2, QStringLiteral("Column 3")};
    }
    const QString currentScan = scan->currentText();
    const QString currentReturn = m_txtItemRet->text();
    QVariant storedScan, storedReturn;
    ignoringFailures([&] {
        storedScan = m_controller.storedChoice(&SettingsRow::CustomScan);
        storedReturn = m_controller.storedChoice(&SettingsRow::CustomReturn);
    });
    const auto choose = [&choices](QComboBox* list, const QStringList& wishes, int fallback) {
        list->clear();
        list->addItems(choices);
        for (const QString& wish : wishes) {
            const int at = static_cast<int>(choices.indexOf(wish));
            if (!wish.isEmpty() && at >= 0) {
                list->setCurrentIndex(at);
                return;
            }
        }
        list->setCurrentIndex(choices.isEmpty() ? -1 : std::min<int>(fallback, choices.size() - 1));
    };
    choose(scan, {currentScan, storedScan.toString().trimmed()}, 1);
    choose(m_cmbItemRet, {currentReturn, storedReturn.toString()}, 0);
    scan->setEnabled(!choices.isEmpty());
    m_cmbItemRet->setEnabled(!choices.isEmpty());
    m_txtItemRet->setText(m_cmbItemRet->currentText());
}

// Loading ------------------------------------------------------------------------------

void frmMap::Form_Load() {
    const MapSettings stored = MapSettings::read();
    FillDelimiterList(0, stored.UMDel1);
    FillDelimiterList(1, stored.UMDel0);
    m_ChUnit->setChecked(stored.UMDel);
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
        restoreStoredChoices();
        fillScanChoices(accounting);
        fillDescriptionChoices(accounting);
    });
}

void frmMap::restoreStoredChoices() {
    const std::optional<SettingsRow> row = m_controller.storedRow();
    if (!row) {
        return;
    }
    if (row->Source) {
        m_txtItemSrc->setText(row->Source->trimmed());
    }
    if (row->CustomScan) {
        m_cmbItemMap[0]->setEditText(*row->CustomScan);
    }
    if (row->CustomReturn) {
        m_txtItemRet->setText(*row->CustomReturn);
    }
    mendReturnField();
}

void frmMap::fillScanChoices(const QString& accounting) {
    QComboBox* list = m_cmbItemMap[0];
    const QString current = list->currentText();
    const QStringList fields = scanFieldChoices(MapController::accsysPath(), accounting);
    list->clear();
    list->addItems(fields);
    if (fields.isEmpty()) {
        list->setEditText(kNoChoices);
        return;
    }
    const int match = list->findText(current, Qt::MatchExactly);
    list->setCurrentIndex(match >= 0 ? match : 0);
}

void frmMap::fillDescriptionChoices(const QString& accounting) {
    const DescriptionChoices choices =
        descriptionFieldChoices(MapController::accsysPath(), accounting);
    m_cmbItemDesc->addItems(choices.fields);
    if (!choices.defaultField.isEmpty()) {
        m_cmbItemDesc->setCurrentIndex(m_cmbItemDesc->findText(choices.defaultField));
    }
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
        if (isWorking()) {
            return;
        }
        m_shownAccounting = accounting;
        m_cmbItemDesc->clear();
        fillScanChoices(accounting);
        fillDescriptionChoices(accounting);
        txtItemSrc_Change();
    });
}

void frmMap::Form_Activate() {
    ignoringFailures([this] { setWindowTitle(m_controller.accountingSystem() + kCaptionSuffix); });
}

bool frmMap::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        Form_Activate();
    }
    return QWidget::event(e);
}

// Delimiter lists -------------------------------------------------------------------------

void frmMap::FillDelimiterList(int index, const QString& excluded) {
    if (m_fillingDelimiters || index < 0 || index > 1) {
        return;
    }
    m_fillingDelimiters = true;
    const auto done = qScopeGuard([this] { m_fillingDelimiters = false; });
    QComboBox* list = m_CmbDel[index];
    QString remembered = list->currentText();
    list->clear();
    if (remembered.isEmpty()) {
        const MapSettings stored = MapSettings::read();
        remembered = index == 0 ? stored.UMDel0 : stored.UMDel1;
    }
    for (const QString& d : kDelimiters) {
        if (d != excluded) {
            list->addItem(d);
        }
    }
    list->setCurrentIndex(list->findText(remembered, Qt::MatchExactly));
}

void frmMap::storeDelimiterSettings() {
    MapSettings s;
    s.UMDel0 = m_CmbDel[0]->currentText();
    s.UMDel1 = m_CmbDel[1]->currentText();
    s.UMDel = m_ChUnit->isChecked();
    s.FirstLineNames = m_chkColumnNames->isChecked();
    s.write();
}

// Deciding the source kind ----------------------------------------------------------------

void frmMap::txtItemSrc_Change() {
    runHandler([this] {
        const QString text = m_txtItemSrc->text();
        const int kind = m_controller.decideSource(text);
        if (!isWorking()) {
            // The counts of the last import belong to the source it read.
            m_lblProgress->setVisible(false);
            m_cmdRejected->setVisible(false);
        }
        switch (kind) {
        case SourceKind::kQuickBooks:
            m_cmbItemMap[1]->clear();
            showScanList(1);
            mendReturnField();
            m_controller.offerQuickBooksNames();
            break;
        case SourceKind::kIif:
            showScanList(0);
            mendReturnField();
            break;
        case SourceKind::kTab:
        case SourceKind::kComma:
            showScanList(3);
            fillDelimitedChoices();
            break;
        case SourceKind::kNone: {
            // The typed text stays: a path is typed one character at a time.
            QComboBox* list = m_cmbItemMap[2];
            list->clear();
            list->addItem(kNoOptions);
            list->setCurrentIndex(0);
            showScanList(2);
            break;
        }
        }
    });
}

// QuickBooks' custom field names -------------------------------------------------------------

void frmMap::fillQuickBooksNames(const QStringList& names) {
    QComboBox* list = m_cmbItemMap[1];
    list->clear();
    const QVariant storedScan = m_controller.storedChoice(&SettingsRow::CustomScan);
    for (const QString& name : names) {
        if (name.isEmpty()) {
            continue;
        }
        list->addItem(name);
        if (!storedScan.isNull() && name == storedScan.toString()) {
            list->setCurrentIndex(list->count() - 1);
            list->setEditText(name);
        }
    }
    if (list->count() == 0) {
        list->setEditText(kNoChoices);
    }
}
void frmMap::showNamesMessage(bool shown) {
    if (!shown) {
        if (m_message) {
            m_message->close();
        }
        return;
    }
    m_message = new frmMessage(this);
    m_message->setAttribute(Qt::WA_DeleteOnClose);
    m_message->SetMessageText(
        QStringLiteral("Connecting to QuickBooks\r\nGetting Custom Field Names"), 2);
    m_message->show();
}

void frmMap::mendReturnField() {
    if (FileType() != SourceKind::kIif && FileType() != SourceKind::kQuickBooks) {
        return;
    }
    const QString accounting = m_controller.accountingSystem();
    const QString current = m_txtItemRet->text();
    if (!current.isEmpty() &&
        isFieldOfAccounting(MapController::accsysPath(), accounting, current)) {
        return;
    }
    const QString own = returnFieldOf(MapController::accsysPath(), accounting);
    if (!own.isEmpty()) {
        m_txtItemRet->setText(own);
    }
}

// Browse ----------------------------------------------------------------------------------

void frmMap::cmdBrowseItmSrc_Click() {
    if (isWorking()) {
        return;
    }
    // Every failure, a cancelled dialog included, ends Browse quietly.
    ignoringFailures([this] {
        const AccountingCapabilities caps = readAccountingCapabilities(
            MapController::accsysPath(), m_controller.accountingSystem());
        if (!caps.found) {
            return;
        }
        const BusyCursorGuard busy;
        const QString accounting = m_controller.accountingSystem();
        const QString source = m_txtItemSrc->text().trimmed();
        const QString folder =
            !source.isEmpty() && FileExists(source) ? FolderOf(source) : QString();
        const std::optional<QString> chosen =
            m_context.prompter.openFileName(QString(), folder, sourceDialogFilter(caps));
        if (!chosen) {
            return;
        }
        switch (checkChosenSource(*chosen, caps, accounting)) {
        case ChosenSource::Accepted:
            break;
        case ChosenSource::WrongType:
            m_context.prompter.message(QStringLiteral("Selection not valid file type"), accounting,
                                       PromptIcon::Information, PromptButtons::Ok);
            return;
        case ChosenSource::NotItemExport:
            m_context.prompter.message(QStringLiteral("Not a product export file of type IIF"),
                                       accounting, PromptIcon::Information, PromptButtons::Ok);
            return;
        }
        m_txtItemSrc->setText(*chosen);
    });
}

// Preview ---------------------------------------------------------------------------------

bool frmMap::checkBeforePreview() {
    const QString title = m_controller.appTitle();
    const QString text = m_txtItemSrc->text();
    const auto say = [this, &title](const QString& message, PromptIcon icon) {
        m_context.prompter.message(message, title, icon, PromptButtons::Ok);
        return false;
    };
    if (text.trimmed().isEmpty()) {
        return say(QStringLiteral("Please enter a source file"), PromptIcon::None);
    }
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
        m_pbarMap->setRange(0, 1);
        m_pbarMap->setValue(0);
        m_cmdCancel->setEnabled(true);
        setCursor(Qt::BusyCursor);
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

void frmMap::showResult(const QString& text, bool visible, bool rejectedLines) {
    m_lblProgress->setText(text);
    m_lblProgress->setVisible(visible);
    if (rejectedLines) {
        m_cmdRejected->setVisible(true);
    }
}

void frmMap::cmdCancel_Click() {
    m_controller.cancelRequested();
}

void frmMap::openPreview(bool built) {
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
    close();
}

void frmMap::closeEvent(QCloseEvent* e) {
    if (!m_controller.closeRequested()) {
        e->ignore();
        return;
    }
    // The remembered choices are kept; a failure to store them is told but does not keep
    // the window open.
    runHandler([this] {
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
    FeatureWindows::featureWindowClosed();
}

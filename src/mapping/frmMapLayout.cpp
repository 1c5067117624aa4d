// The mapping window's controls, their places and the connections of the user's actions.
#include "mapping/frmMap.h"

#include "core/ErrorReport.h"
#include "ui/common/DialogParts.h"

#include <QAction>
#include <QCheckBox>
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
#include <QVBoxLayout>

namespace {

// NoInsert matters only for an editable list. By default Qt adds typed text to the items when
// Enter is pressed; here it stays in the edit field and the items remain those the program put in.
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

} // namespace

// Runs in three steps: make the controls, place them in layouts, connect the signals. The
// connections come last on purpose: setting texts and hiding controls during the build then starts
// no handler, and a handler that does run finds every control in place. All widgets are children
// of the window or of one of its groups, so Qt deletes them and the member pointers own nothing.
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

    // Paired with the lists by index, so the list named cmbItemMap(2) starts with the text Combo3.
    const QString initialTexts[] = {QStringLiteral("Combo1"), QStringLiteral("Combo2"),
                                    QStringLiteral("Combo3"), QStringLiteral("Combo4")};
    for (int i = 0; i < 4; ++i) {
        m_cmbItemMap[i] = makeList(QStringLiteral("cmbItemMap(%1)").arg(i), true, m_Frame1);
        m_cmbItemMap[i]->setEditText(initialTexts[i]);
        // The one visible label is made for list 0 only, so each list carries the name itself for
        // screen readers.
        m_cmbItemMap[i]->setAccessibleName(QStringLiteral("Scan:"));
    }
    m_lblItemScan = makeLabel(QStringLiteral("lblItemScan"), QStringLiteral("Scan:"),
                              m_cmbItemMap[0], m_Frame1);
    m_cmbItemDesc = makeList(QStringLiteral("cmbItemDesc"), false, m_Frame1);
    m_cmbItemDesc->setAccessibleName(QStringLiteral("Description"));
    // This list and lblFileType are never given a place in the grid. A child is shown along with
    // its parent unless it was hidden explicitly, so without this call it would appear unplaced
    // over the other controls.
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
    // The caption without its ampersand, which only marks the shortcut letter.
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
    // Shares its cell with txtItemRet. A grid accepts two widgets in one cell and gives a hidden
    // one no room, so just one of the two may be visible at a time.
    grid->addWidget(m_cmbItemRet, 2, 1);
    grid->addWidget(m_chkColumnNames, 3, 1);
    // Extra width goes to the middle column; the labels and the Browse button keep their size.
    grid->setColumnStretch(1, 1);
    // None of the four stacked lists has been hidden up to here, so the one to be seen is chosen
    // now, before the window can be shown.
    showScanList(0);

    // The unit-of-measure choices are kept and stored but never shown.
    m_FrUnit = new QGroupBox(QStringLiteral("Barcode Record Format"), this);
    m_FrUnit->setObjectName(QStringLiteral("FrUnit"));
    auto* unitRow = new QHBoxLayout(m_FrUnit);
    const QString delimiterLabels[] = {QStringLiteral("##Barcode##"),
                                       QStringLiteral("##Unit of Measure ##")};
    for (int i = 0; i < 2; ++i) {
        // The list has to exist before its label, which takes it as an argument. The row then
        // reads label 0, list 0, label 1, list 1.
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
    // Layouts leave no room for hidden widgets, so the progress and result rows take up no height
    // until one of these four is shown.
    m_pbarMap->setVisible(false);
    m_cmdCancel->setVisible(false);
    m_lblProgress->setVisible(false);
    m_cmdRejected->setVisible(false);
    // Made without a parent; the outer layout takes ownership of the row when it is added below.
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
    // The menu owns the action. The pointer is returned so that the window can connect it.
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
    // A menu bar set this way lies above everything the layout holds and is not one of its rows.
    outer->setMenuBar(menuBar);
    outer->addWidget(m_Frame1);
    outer->addWidget(m_FrUnit);
    outer->addWidget(m_ChUnit);
    outer->addLayout(progressRow);
    outer->addLayout(resultRow);
    outer->addLayout(buttons);

    // Ties a button and its menu entry to one handler, so both ways in behave alike. The inner
    // lambdas drop the checked flag that both signals carry, and they copy the handler pointer
    // because they run long after this call has returned. Passing this as the context ends the
    // connections with the window.
    const auto both = [this](QPushButton* button, QAction* action, void (frmMap::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    both(m_cmdBrowseItmSrc, m_mnuFBrowse, &frmMap::cmdBrowseItmSrc_Click);
    both(m_cmdItemPrev, m_mnuFPrev, &frmMap::cmdItemPrev_Click);
    both(m_cmdUpdateDB, m_mnuFUpdate, &frmMap::cmdUpdateDB_Click);
    both(m_cmdExit, m_mnuFClose, &frmMap::cmdExit_Click);
    // Cancel and Rejected Lines have no menu entry and are connected on their own.
    connect(m_cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(m_cmdRejected, &QPushButton::clicked, this, [this] { cmdRejected_Click(); });
    // textChanged also fires when the program sets the text, so a path put in by code is handled
    // like a typed one.
    connect(m_txtItemSrc, &QLineEdit::textChanged, this, [this] { txtItemSrc_Change(); });
    // Goes through runHandler because an exception must not travel back through Qt's signal code.
    connect(m_chkColumnNames, &QCheckBox::toggled, this,
            [this] { runHandler([this] { fillDelimitedChoices(); }); });
    // Keeps txtItemRet equal to the chosen column, so the return value can be read from the text
    // box whichever control is shown. While the list is being refilled its text changes too, to
    // nothing when it is cleared for instance, and m_fillingColumns keeps that from overwriting
    // the box. isVisibleTo, unlike isVisible, also works before the window itself is on the
    // screen.
    connect(m_cmbItemRet, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!m_fillingColumns && m_cmbItemRet->isVisibleTo(this)) {
            m_txtItemRet->setText(text);
        }
    });
    // The handler is given the index of the other list: a choice in list 0 calls it with 1, a
    // choice in list 1 with 0, each time with the text just chosen.
    for (int i = 0; i < 2; ++i) {
        connect(m_CmbDel[i], &QComboBox::currentIndexChanged, this,
                [this, i] { FillDelimiterList(1 - i, m_CmbDel[i]->currentText()); });
    }
}

// The preview window.
#include "mapping/frmPreview.h"

#include "core/ErrorReport.h"
#include "import/SourceFormats.h"
#include "store/Database.h"
#include "store/DatabaseUse.h"
#include "store/Settings.h"
#include "ui/common/BusyCursorGuard.h"
#include "ui/common/DialogParts.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* makeBox(const QString& name, QWidget* parent) {
    auto* t = new QLineEdit(parent);
    t->setObjectName(name);
    // Values to be read, not typed: read-only rather than greyed out, and wide enough for a
    // field's value whatever the labels beside them take.
    t->setReadOnly(true);
    t->setMinimumWidth(t->fontMetrics().averageCharWidth() * 40);
    return t;
}

} // namespace

// Builds the controls but reads no rows; Form_Load must be called afterwards to open the table and
// fill the boxes. From then on m_db, m_preview and m_row hold the position in the table, and Next
// and Previous move it. m_use is kept apart from these: release() leaves it alone, so it lasts
// until the object is destroyed.
frmPreview::frmPreview(int kind, bool built, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_built(built) {
    setObjectName(QStringLiteral("frmPreview"));
    // A window of its own, closed and deleted with the mapping window at the latest.
    setWindowFlag(Qt::Window);
    // Closing deletes the object, so it must be created with new, and a pointer to it must not be
    // used after the window has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);
    buildControls();
    // Holds tblPreview of the local database open while it is shown.
    m_use =
        std::make_unique<DatabaseUse>(localDatabasePath(), QStringLiteral("the Preview window"));
}

// Needed for a window destroyed by its parent without a close event. After a normal close this is
// a second call, which finds nothing left to do.
frmPreview::~frmPreview() {
    release();
}

void frmPreview::buildControls() {
    m_fraPreview = new QGroupBox(this);
    m_fraPreview->setObjectName(QStringLiteral("fraPreview"));
    m_txtReturn = makeBox(QStringLiteral("txtReturn"), m_fraPreview);
    m_lblReturn =
        makeLabel(QStringLiteral("lblReturn"), QStringLiteral("Return"), m_txtReturn, m_fraPreview);
    // Four boxes and four check boxes are made, but only box 0 is shown and placed in the grid.
    // The others must stay hidden, since no layout positions them.
    for (int i = 0; i < 4; ++i) {
        m_txtScan[i] = makeBox(QStringLiteral("txtScan(%1)").arg(i), m_fraPreview);
        m_txtScan[i]->setVisible(false);
        m_chkScan[i] = makeCheckBox(QStringLiteral("chkScan(%1)").arg(i), QStringLiteral("Scan"),
                                    m_fraPreview);
        m_chkScan[i]->setEnabled(false);
        m_chkScan[i]->setVisible(false);
    }
    m_txtScan[0]->setVisible(true);
    m_lblScan =
        makeLabel(QStringLiteral("lblScan"), QStringLiteral("Scan"), m_txtScan[0], m_fraPreview);
    m_TxtUnit = new QLineEdit(m_fraPreview);
    m_TxtUnit->setObjectName(QStringLiteral("TxtUnit"));
    m_TxtUnit->setAlignment(Qt::AlignRight);
    m_TxtUnit->setReadOnly(true);
    m_TxtUnit->setMinimumWidth(m_TxtUnit->fontMetrics().averageCharWidth() * 40);
    m_LblUnit = makeLabel(QStringLiteral("LblUnit"), QStringLiteral("Unit of Measure Return"),
                          m_TxtUnit, m_fraPreview);
    // Hidden from the start; showRow() brings the pair up for a row whose unit is neither null nor
    // zero.
    m_TxtUnit->setVisible(false);
    m_LblUnit->setVisible(false);

    auto* grid = new QGridLayout(m_fraPreview);
    grid->addWidget(m_lblReturn, 0, 0);
    grid->addWidget(m_txtReturn, 0, 1);
    grid->addWidget(m_lblScan, 1, 0);
    grid->addWidget(m_txtScan[0], 1, 1);
    grid->addWidget(m_LblUnit, 2, 0);
    grid->addWidget(m_TxtUnit, 2, 1);
    grid->setColumnStretch(1, 1);

    m_cmdPrevious = makeButton(QStringLiteral("cmdPrevious"), QStringLiteral("&Previous"), this);
    m_cmdNext = makeButton(QStringLiteral("cmdNext"), QStringLiteral("&Next"), this);
    m_cmdClose = makeButton(QStringLiteral("cmdClose"), QStringLiteral("&Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdPrevious);
    buttons->addWidget(m_cmdNext);
    buttons->addStretch();
    buttons->addWidget(m_cmdClose);

    auto* menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("mnuBar"));
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    m_mnuFPrev = file->addAction(QStringLiteral("&Previous"));
    m_mnuFPrev->setObjectName(QStringLiteral("mnuFPrev"));
    m_mnuFNext = file->addAction(QStringLiteral("&Next"));
    m_mnuFNext->setObjectName(QStringLiteral("mnuFNext"));
    m_mnuFClose = file->addAction(QStringLiteral("&Close"));
    m_mnuFClose->setObjectName(QStringLiteral("mnuFClose"));

    auto* outer = new QVBoxLayout(this);
    outer->setMenuBar(menuBar);
    outer->addWidget(m_fraPreview);
    outer->addLayout(buttons);

    connect(m_cmdPrevious, &QPushButton::clicked, this, [this] { cmdPrevious_Click(); });
    connect(m_mnuFPrev, &QAction::triggered, this, [this] { cmdPrevious_Click(); });
    connect(m_cmdNext, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(m_mnuFNext, &QAction::triggered, this, [this] { cmdNext_Click(); });
    connect(m_cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(m_mnuFClose, &QAction::triggered, this, [this] { cmdClose_Click(); });
}

// Chooses the first display by source kind. An unknown kind shows the Empty state without opening
// the database, which leaves m_row empty, so Next and Previous do nothing.
void frmPreview::Form_Load() {
    for (QLineEdit* box : m_txtScan) {
        box->clear();
    }
    const SourceFormat* format = sourceFormat(m_kind);
    if (!format) {
        showEmpty();
    } else if (!format->previewShowsUnit) {
        m_chkScan[0]->setChecked(true);
        ShowFirstPreviewRow(false);
    } else {
        ShowFirstPreviewRow(true);
    }
}

// Opens the database, sets the store on top of it and reads the first row, in that order because
// each needs the one before. The objects stay in members, since the click handlers go on reading
// through them.
void frmPreview::ShowFirstPreviewRow(bool showUnit) {
    m_fraPreview->setTitle(QStringLiteral("Item Preview"));
    const bool shown = runHandler([this, showUnit] {
        const BusyCursorGuard busy;
        m_db = std::make_unique<Database>(Database::open(localDatabasePath()));
        m_preview = std::make_unique<PreviewStore>(*m_db);
        m_row = m_preview->first();
        // A failed build shows Empty even if the table holds rows. m_row may then be set, but
        // showEmpty() has disabled both directions and the click handlers check for that.
        if (!m_built || !m_row) {
            showEmpty();
            return;
        }
        if (showUnit) {
            showRow();
        } else {
            // Fills just the return and scan boxes; the unit box stays hidden as buildControls()
            // left it.
            m_txtReturn->setText(m_row->prevReturn.toString());
            m_txtScan[0]->setText(m_row->prevScan.toString());
            labelRow();
        }
        // The first row has nothing before it. Next is enabled without looking ahead; with a
        // single row, the first click on it finds no further row and turns it off.
        setPrevious(false);
        setNext(true);
    });
    // The failure may have come after the database was opened, so whatever exists is let go before
    // the Empty state is shown.
    if (!shown) {
        release();
        showEmpty();
    }
}

bool frmPreview::moveTo(const std::optional<PreviewEntry>& row) {
    // Keeping the old row when there is no new one means m_row never becomes empty here. The
    // callers rely on that: they go on to show the row and use its key without testing again.
    if (row) {
        m_row = row;
    }
    return row.has_value();
}

// Needs a row in m_row. The unit decides what is seen: 12 shows the unit box with 12, while 0 and
// null both hide it. labelRow() then tells those two apart.
void frmPreview::showRow() {
    m_txtReturn->setText(m_row->prevReturn.toString());
    m_txtScan[0]->setText(m_row->prevScan.toString());
    const QVariant unit = m_row->unit;
    const bool hasUnit = !unit.isNull() && unit.toDouble() != 0.0;
    if (hasUnit) {
        m_TxtUnit->setText(QString::number(unit.toDouble()));
    }
    m_TxtUnit->setVisible(hasUnit);
    m_LblUnit->setVisible(hasUnit);
    labelRow();
}

// A row without a unit is a line the import would not write: the scan box shows why, the
// return box where it is, and the labels say so.
void frmPreview::labelRow() {
    // Tests for null only, so a row with unit 0 is still titled Item Preview.
    const bool entry = !m_row->unit.isNull();
    m_fraPreview->setTitle(entry ? QStringLiteral("Item Preview") : QStringLiteral("Not Imported"));
    m_lblScan->setText(entry ? QStringLiteral("Scan") : QStringLiteral("Reason"));
    m_lblReturn->setText(entry ? QStringLiteral("Return") : QStringLiteral("Where"));
}

// Puts the labels back as well, since labelRow() may have changed them to Reason and Where. It
// leaves m_row as it is and relies on the disabled buttons to stop any movement.
void frmPreview::showEmpty() {
    m_lblScan->setText(QStringLiteral("Scan"));
    m_lblReturn->setText(QStringLiteral("Return"));
    m_txtReturn->setText(kEmpty);
    m_txtScan[0]->setText(kEmpty);
    m_TxtUnit->setVisible(false);
    m_LblUnit->setVisible(false);
    setNext(false);
    setPrevious(false);
}

// The button and its menu entry must change together: cmdNext_Click() looks at the button alone to
// decide whether a move is allowed.
void frmPreview::setNext(bool enabled) {
    m_cmdNext->setEnabled(enabled);
    m_mnuFNext->setEnabled(enabled);
}

void frmPreview::setPrevious(bool enabled) {
    m_cmdPrevious->setEnabled(enabled);
    m_mnuFPrev->setEnabled(enabled);
}

// With three rows, the first click goes from row 1 to row 2 and enables Previous; the second
// reaches row 3, finds nothing after it and disables Next. The check at the top also protects
// m_preview: m_row is set after the store is made and cleared before it is destroyed, so a row in
// hand means the store exists.
void frmPreview::cmdNext_Click() {
    if (!m_row || !m_cmdNext->isEnabled()) {
        return;
    }
    runHandler([this] {
        const BusyCursorGuard busy;
        if (moveTo(m_preview->after(m_row->key))) {
            if (!m_cmdPrevious->isEnabled()) {
                setPrevious(true);
            }
            showRow();
        } else {
            // Reached when no row follows although Next was enabled, as with a table of one row.
            // The last row is read again and shown.
            setNext(false);
            moveTo(m_preview->last());
            showRow();
        }
        // One row ahead: at the last row Next goes and Previous comes.
        if (!m_preview->after(m_row->key)) {
            setNext(false);
            setPrevious(true);
        }
    });
}

// The mirror of cmdNext_Click(). From row 3 of 3 the first click shows row 2 and enables Next
// again; the second shows row 1 and disables Previous.
void frmPreview::cmdPrevious_Click() {
    if (!m_row || !m_cmdPrevious->isEnabled()) {
        return;
    }
    runHandler([this] {
        const BusyCursorGuard busy;
        if (moveTo(m_preview->before(m_row->key))) {
            if (!m_cmdNext->isEnabled()) {
                setNext(true);
            }
            showRow();
        } else {
            setPrevious(false);
            moveTo(m_preview->first());
            showRow();
        }
        // One row back: at the first row Previous goes and Next comes.
        if (!m_preview->before(m_row->key)) {
            setPrevious(false);
            setNext(true);
        }
    });
}

// Leads to closeEvent(), which lets go of the database; the object is deleted afterwards.
void frmPreview::cmdClose_Click() {
    close();
}

// Works from the top down: the row, the store that was built on the database, then the database.
// Closing may fail, and as this runs in the destructor and is noexcept, such a failure is dropped.
// Calling it again does no harm, because empty members are skipped.
void frmPreview::release() noexcept {
    m_row.reset();
    m_preview.reset();
    ignoringFailures([this] {
        if (m_db) {
            m_db->close();
        }
    });
    m_db.reset();
}

void frmPreview::closeEvent(QCloseEvent* e) {
    // Deletion on close waits for the event loop, so the database is released here and not left
    // open until then.
    release();
    QWidget::closeEvent(e);
}

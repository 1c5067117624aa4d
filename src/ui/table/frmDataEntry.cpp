// The translation table window.
#include "ui/table/frmDataEntry.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "scan/SharedDatabaseQuestion.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "store/TranslationTableStore.h"
#include "ui/common/BusyCursorGuard.h"
#include "ui/common/DialogParts.h"
#include "ui/common/FeatureWindows.h"
#include "ui/common/frmMessage.h"
#include "ui/table/TranslationTableModel.h"
#include "ui/table/frmProg.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Shows the translation table in a grid fed by a slice of its rows, and lets the user search, edit
// and delete entries. The first page is shown at once, while a count on another thread reports to
// applyCount(), which puts the rows right. m_currentRow is a row of the whole table; the window's
// scroll bar decides the slice, and syncCurrent() carries the current row into the view's
// selection. Changes go through databaseForChange() to a connection of their own, and refresh()
// then brings the grid up to date. m_busy keeps such operations from overlapping.
int roundHalfEven(double v) {
    // The default rounding mode sends halves to the even neighbour.
    return static_cast<int>(std::nearbyint(v));
}

// Falls back from the widget's screen to the primary one, and to 96 dots per inch when there is no
// screen at all, so the caller always gets a number to scale by.
double screenDpi(const QWidget* w) {
    const QScreen* s = w->screen();
    if (!s) {
        s = QGuiApplication::primaryScreen();
    }
    return s ? s->logicalDotsPerInchX() : 96.0;
}

void tell(const QString& text, PromptIcon icon = PromptIcon::Information) {
    prompter().message(text, appSettings().AppTitle, icon, PromptButtons::Ok);
}

// A null scan value gets a text of its own, so that a message naming the entry does not show an
// empty pair of quotes for it.
QString scanText(const TranslationEntry& e) {
    return e.scanValue.isNull() ? QStringLiteral("(none)") : e.scanValue.toString();
}

// Marks long work under way for the length of a scope.
class BusyFlag {
public:
    explicit BusyFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    // Clears the flag whatever it was before, so these marks do not nest: a second one would end
    // the first one's protection early. Callers test the flag and return before they make one.
    ~BusyFlag() { m_flag = false; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    bool& m_flag;
};

} // namespace

frmDataEntry::frmDataEntry(QWidget* parent)
    : QWidget(parent, Qt::Window), m_lockWaitMs(Database::kDefaultBusyTimeoutMs) {
    setObjectName(QStringLiteral("frmDataEntry"));
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);
    buildControls();
    // Only the controls and the count's result are set up here; nothing is read until Form_Load()
    // runs.
    connect(&m_counts, &TranslationTableCounts::counted, this, &frmDataEntry::applyCount);
}

// A count still under way ends before the window goes; its result goes nowhere.
frmDataEntry::~frmDataEntry() = default;

// Shares the grid's width among the four columns, in twips. For a width of 10000 the result is
// 2300, 2290, 0 and 5000; the third column gets no width and applyColumnWidths() hides it. The
// width passes through single precision first, and halves go to the even neighbour, so 2.5 becomes
// 2.
std::array<int, 4> frmDataEntry::columnWidthsTwips(double gridWidthTwips) {
    const auto w = static_cast<double>(static_cast<float>(gridWidthTwips));
    return {roundHalfEven(w * 0.46 / 2.0), roundHalfEven(w * 0.458 / 2.0), 0,
            roundHalfEven(w / 2.0)};
}

QStringList frmDataEntry::headerTexts() {
    return {QStringLiteral("Scan Value"), QStringLiteral("Return Value"),
            QStringLiteral("Unit of Measure"), QStringLiteral("Description")};
}

// Builds the controls first and connects them last. The order matters for the grid: its selection
// model belongs to the model set on it, so m_slice has to be in place before currentRowChanged is
// connected.
void frmDataEntry::buildControls() {
    auto* menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("mnuBar"));
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    QAction* deleteAll = file->addAction(QStringLiteral("Delete A&ll"));
    deleteAll->setObjectName(QStringLiteral("mnuFDltAll"));
    QAction* closeItem = file->addAction(QStringLiteral("Cl&ose"));
    closeItem->setObjectName(QStringLiteral("mnuFClose"));

    m_txtFind = new QLineEdit(this);
    m_txtFind->setObjectName(QStringLiteral("txtFind"));
    m_txtFind->setToolTip(QStringLiteral("Jumps to the first entry whose scan value starts with "
                                         "the text; Enter also searches the return values"));
    auto* lblFind = makeLabel(QStringLiteral("lblFind"), QStringLiteral("F&ind:"), m_txtFind, this);
    m_cmdFind = makeButton(QStringLiteral("cmdFind"), QStringLiteral("Fin&d"), this);
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(lblFind);
    findRow->addWidget(m_txtFind, 1);
    findRow->addWidget(m_cmdFind);

    m_fraDatEnt = new QGroupBox(QStringLiteral("Translation Table"), this);
    m_fraDatEnt->setObjectName(QStringLiteral("fraDatEnt"));
    QFont bold = m_fraDatEnt->font();
    bold.setBold(true);
    m_fraDatEnt->setFont(bold);

    m_model = new TranslationTableModel(this);
    m_model->setHeaderTexts(headerTexts());
    m_grid = new QTableView(m_fraDatEnt);
    m_grid->setObjectName(QStringLiteral("MSFlexGrid1"));
    m_grid->setAccessibleName(QStringLiteral("Translation Table"));
    QFont plain = m_fraDatEnt->font();
    plain.setBold(false); // the frame's caption alone is bold
    m_grid->setFont(plain);
    m_slice = new TranslationTableSlice(m_model, this);
    m_grid->setModel(m_slice);
    // The window scrolls the slice; the view itself never scrolls up or down.
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With auto scroll on, dragging the mouse to the edge of the view would scroll it behind the
    // window's scroll bar.
    m_grid->setAutoScroll(false);
    // Tab leaves the grid for the next control rather than wandering through the cells.
    m_grid->setTabKeyNavigation(false);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide(); // no fixed column
    // All rows have one fixed height, which lets shownRows() find how many fit by a single
    // division.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(plain).height() + 6);
    m_grid->horizontalHeader()->setHighlightSections(false);
    // Both objects are watched because their events differ: key presses reach the grid itself, the
    // wheel and changes of size reach its viewport.
    m_grid->installEventFilter(this);
    m_grid->viewport()->installEventFilter(this);
    const double dpi = screenDpi(this);
    m_grid->setMinimumSize(frmMessage::twipsToPixels(kDesignGridWidth, dpi),
                           frmMessage::twipsToPixels(kDesignGridHeight, dpi));
    m_vsbTable = new QScrollBar(Qt::Vertical, m_fraDatEnt);
    m_vsbTable->setObjectName(QStringLiteral("vsbTable"));
    m_vsbTable->setAccessibleName(QStringLiteral("Translation Table rows"));
    // There is nothing to scroll until layoutSlice() knows the number of rows.
    m_vsbTable->setRange(0, 0);
    m_vsbTable->setFocusPolicy(Qt::NoFocus); // the grid's keys move through the table
    auto* frameBox = new QHBoxLayout(m_fraDatEnt);
    frameBox->setSpacing(0);
    frameBox->addWidget(m_grid, 1);
    m_barBox = new QVBoxLayout;
    m_barBox->addWidget(m_vsbTable);
    frameBox->addLayout(m_barBox);

    m_txtNumRec = new QLineEdit(this);
    m_txtNumRec->setObjectName(QStringLiteral("txtNumRec"));
    m_txtNumRec->setReadOnly(true); // read, not greyed out
    auto* label1 =
        makeLabel(QStringLiteral("Label1"), QStringLiteral("Total Records:"), m_txtNumRec, this);
    m_txtNumRec->setMaximumWidth(m_txtNumRec->fontMetrics().horizontalAdvance(u'0') * 14);
    m_cmdDltAll = makeButton(QStringLiteral("cmdDltAll"), QStringLiteral("Delete A&LL"), this);
    m_cmdExit = makeButton(QStringLiteral("cmdExit"), QStringLiteral("Cl&ose"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(label1);
    bottom->addWidget(m_txtNumRec);
    bottom->addStretch();
    bottom->addWidget(m_cmdDltAll);
    bottom->addWidget(m_cmdExit);

    auto* column = new QVBoxLayout(this);
    column->setMenuBar(menuBar);
    column->addLayout(findRow);
    column->addWidget(m_fraDatEnt, 1);
    column->addLayout(bottom);

    connect(m_cmdDltAll, &QPushButton::clicked, this, [this] { cmdDltAll_Click(); });
    connect(deleteAll, &QAction::triggered, this, [this] { cmdDltAll_Click(); });
    connect(m_cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    connect(closeItem, &QAction::triggered, this, [this] { cmdExit_Click(); });
    // The button and Enter ask for the full search, which also reads the return values and says so
    // when nothing is found.
    connect(m_cmdFind, &QPushButton::clicked, this, [this] { findEntry(true); });
    connect(m_txtFind, &QLineEdit::returnPressed, this, [this] { findEntry(true); });
    // While typing, only the quick search through the index.
    connect(m_txtFind, &QLineEdit::textEdited, this, [this] { findEntry(false); });
    // The index counts rows within the slice, so it is turned into a row of the table before the
    // entry is looked up.
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        editEntry(static_cast<int>(m_slice->tableRow(index.row())));
    });
    // The bar's value is the table row at the top of the grid. Scrolling changes that row alone;
    // the slice keeps the length layoutSlice() gave it.
    connect(m_vsbTable, &QScrollBar::valueChanged, this,
            [this](int first) { moveSlice(first, m_slice->capacity()); });
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // A click: the entry under it becomes the current one.
                if (!m_syncing && current.isValid() && (current.flags() & Qt::ItemIsSelectable)) {
                    // Kept as a row of the table, since the same slice row stands for another
                    // entry once the slice has moved.
                    m_currentRow = m_slice->tableRow(current.row());
                    m_endWanted = false; // the later choice counts
                }
            });
    // Should the view ever scroll itself (it holds a partly shown row at the bottom), the
    // window's scroll bar takes the step instead.
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        // Putting the view's bar back to 0 calls this handler again, this time with v = 0, and the
        // test ends it there.
        if (v != 0) {
            m_grid->verticalScrollBar()->setValue(0);
            m_vsbTable->setValue(m_vsbTable->value() + v);
        }
    });
    connect(m_model, &TranslationTableModel::readFailed, this,
            [this](const QString& message) { showReadFailure(message); });
    // A reset forgets the section sizes; the widths set at load come back.
    connect(m_slice, &QAbstractItemModel::modelReset, this, [this] {
        applyColumnWidths();
        // The number of rows may differ after a reset, so the scroll range and the slice are
        // worked out again.
        layoutSlice();
    });
}

// Fills the grid before the widths are known. Resets during the filling find m_widthsSet false and
// leave the columns alone; from the end of this method on, each reset of the slice puts the stored
// widths back.
void frmDataEntry::Form_Load() {
    BusyCursorGuard busy;
    FillTranslationGrid();
    const double dpi = screenDpi(this);
    const std::array<int, 4> twips = columnWidthsTwips(kDesignGridWidth);
    for (std::size_t i = 0; i < twips.size(); ++i) {
        m_columnPixels[i] = frmMessage::twipsToPixels(twips[i], dpi);
    }
    m_widthsSet = true;
    applyColumnWidths();
}

void frmDataEntry::applyColumnWidths() {
    if (!m_widthsSet) {
        return;
    }
    for (int i = 0; i < TranslationTableModel::kColumns; ++i) {
        const int px = m_columnPixels[static_cast<std::size_t>(i)];
        // A column of no width is there, but never visible.
        m_grid->setColumnHidden(i, px == 0);
        if (px > 0) {
            m_grid->setColumnWidth(i, px);
        }
    }
}

// Opens the database in use and shows its first page. A page that is not full is the whole table,
// and the work ends here; otherwise the rows are shown as they are, and the progress window stays
// up until the count arrives. The inner block ends the busy mark before the count is started, so
// the first rows can be used meanwhile.
void frmDataEntry::FillTranslationGrid() {
    if (m_busy) {
        return;
    }
    // A count still running belongs to the reader about to be replaced, and its result would be
    // applied to the wrong rows.
    cancelCount();
    std::unique_ptr<frmProg> progress;
    bool complete = true;
    {
        BusyFlag busyFlag(m_busy);
        BusyCursorGuard busy;
        progress = std::make_unique<frmProg>(this);
        // It tells, it does not hold the window: the first rows take input while a long
        // table is counted.
        progress->setAttribute(Qt::WA_ShowWithoutActivating);
        QLabel* label = progress->lblProgress();
        QProgressBar* bar = progress->PBarmap();
        if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            progress->adjustSize();
            progress->move(s->availableGeometry().center() -
                           QPoint(progress->width() / 2, progress->height() / 2));
        }
        label->setVisible(true);
        label->setText(kOpening);
        bar->setAccessibleName(kOpening);
        bar->setVisible(true);
        bar->setValue(0);
        progress->show();
        // Painted at once, because the read below keeps the event loop from doing it.
        label->repaint();

        const QString path = DatabasePath();
        // The reader goes to the model only after its first page has been read. Should that fail,
        // the model still has the reader it had before.
        auto reader = std::make_unique<TranslationTableReader>(path);
        complete = reader->readFirstPage();
        const long long shown = reader->count();

        m_model->setHeaderTexts(headerTexts());
        // The current row and the scroll position belong to the old rows, so they are put back
        // before the model gets the new ones.
        m_currentRow = -1;
        m_vsbTable->setValue(0);
        // Remembered as the database on screen: databaseForChange() compares it with the one in
        // use before an entry is changed or deleted.
        m_path = path;
        // While this holds a value the window counts as open; closeEvent() empties it, and
        // applyCount() and findEntry() test it before they go on.
        m_use.emplace(path, kUserName);
        m_model->setReader(std::move(reader));
        if (complete) {
            m_txtNumRec->setText(QString::number(shown));
            if (shown > 0) {
                bar->setMaximum(static_cast<int>(shown));
                bar->setValue(static_cast<int>(shown - 1));
            }
            label->setVisible(false);
            label->setText(QString());
            label->repaint();
            bar->setVisible(false);
            progress.reset();
        } else {
            // The first page is read, the count is still to come.
            m_txtNumRec->clear();
            // Two steps in all: the first page, done now, and the count, which applyCount() marks
            // as the second.
            bar->setMaximum(2);
            bar->setValue(1);
        }
    }
    if (!complete) {
        // Handed to the member so that it outlives this method; applyCount() or cancelCount()
        // takes it down.
        m_progress = std::move(progress);
        // Set before the count starts, as applyCount() tells by it whether the result belongs to
        // the opening of the table or to a later refresh.
        m_rowsPartial = true;
        startCount();
    }
}

void frmDataEntry::startCount() {
    m_counts.start(m_path);
}

// Drops the count together with all that waits for it. If m_endWanted stayed set, the next count
// would jump to the end of a table nobody asked that for.
void frmDataEntry::cancelCount() {
    m_counts.cancel();
    m_rowsPartial = false;
    m_endWanted = false;
    m_progress.reset();
}

void frmDataEntry::waitForCount() {
    if (!m_counts.pending()) {
        return;
    }
    BusyCursorGuard busy;
    m_counts.wait();
}

// Takes in the result of the count, from the opening or from a refresh. If the ends and the number
// of rows match what the reader knows, the rows on screen stay as they are; otherwise the model
// gets the new extent and the current entry is looked up again by its key.
void frmDataEntry::applyCount(const TranslationTableCounts::Result& result) {
    // Both marks are copied and cleared first, so that what runs from here on, a message or a key
    // press during it included, finds the count finished.
    const bool opening = m_rowsPartial;
    const bool endWanted = m_endWanted;
    m_rowsPartial = false;
    m_endWanted = false;
    if (m_progress) {
        m_progress->PBarmap()->setValue(2);
        m_progress.reset();
    }
    if (!m_use) {
        return; // closed meanwhile
    }
    if (!result.error.isEmpty()) {
        showReadFailure(result.error);
        // A table that could not be counted on opening is closed again. When a later count fails,
        // the window stays open with the rows it knows.
        if (opening) {
            close();
        }
        return;
    }
    runHandler([this, &result, endWanted] {
        const TranslationTableReader::Extent& extent = result.extent;
        const TranslationTableReader* reader = m_model->reader();
        const std::optional<TranslationTableReader::Extent> known =
            reader ? reader->knownExtent() : std::nullopt;
        // Without known ends, the two agree only when both are empty.
        const bool same = known ? known->count == extent.count &&
                                      known->firstRowId == extent.firstRowId &&
                                      known->lastRowId == extent.lastRowId
                                : extent.count == 0 && m_model->entryCount() == 0;
        if (!same) {
            // The current entry stays current where the table still holds it.
            const long long row = m_currentRow;
            std::optional<qint64> key;
            if (const TranslationEntry* e =
                    row >= 0 ? m_model->entryAt(static_cast<int>(row)) : nullptr) {
                // Copied out now, as the entry pointer does not outlive the next call to the
                // reader.
                key = e->key;
            }
            m_model->setExtent(extent);
            if (row >= 0 && extent.count > 0) {
                // The old row, or the last one if the table has become shorter: for row 40 of a
                // table that now has 30 rows, this is row 29.
                const TranslationEntry* now =
                    m_model->entryAt(static_cast<int>(std::min<long long>(row, extent.count - 1)));
                std::optional<long long> place;
                // The search by key is made only when the row holds another entry now. If row 10
                // was deleted elsewhere while row 40 was current, row 40 holds the next entry, and
                // the key is found in row 39.
                if (key && !(now && now->key == *key)) {
                    place = m_model->reader()->rowOfKey(*key);
                }
                // An entry that is gone leaves the selection at its old row, which setCurrentRow()
                // keeps within the table.
                setCurrentRow(place.value_or(row));
            }
        }
        m_txtNumRec->setText(QString::number(extent.count));
        // Comes last, so that a Ctrl+End pressed before the count was known wins over the row kept
        // above.
        if (endWanted && extent.count > 0) {
            setCurrentRow(extent.count - 1);
        }
    });
}

void frmDataEntry::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_centred) {
        return;
    }
    // Centred on the first showing only; when the window is shown again, it stays where the user
    // has put it.
    m_centred = true;
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect frame = frameGeometry();
        move(s->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
}

// Empties the table after a question whose default answer is No. The busy mark covers the question
// too, so that no edit or deletion starts behind it.
void frmDataEntry::cmdDltAll_Click() {
    runHandler([this] {
        if (m_busy) {
            return;
        }
        BusyFlag busyFlag(m_busy);
        const PromptAnswer answer =
            prompter().message(kDeleteAllQuestion, appSettings().AppTitle, PromptIcon::Question,
                               PromptButtons::YesNoDefaultNo);
        if (answer == PromptAnswer::Yes) {
            BusyCursorGuard busy;
            const std::optional<QString> path = databaseForChange();
            if (path) {
                // The table is emptied first; the grid follows only when that worked.
                Database db = Database::open(*path, m_lockWaitMs);
                TranslationTableStore(db).removeAll();
                db.close();
                // A count still under way counted the rows that are gone.
                cancelCount();
                m_txtNumRec->setText(QStringLiteral("0"));
                m_currentRow = -1;
                // A new reader that has read nothing has a count of 0, so the grid is empty
                // without another look at the database.
                m_model->setReader(std::make_unique<TranslationTableReader>(*path));
                m_model->setHeaderTexts(
                    {QStringLiteral("Scan"), QStringLiteral("Return"), QString(), QString()});
            }
        }
        // Runs after a No as well, so the focus goes to the Close button either way.
        m_grid->viewport()->update();
        m_cmdExit->setFocus();
    });
}

void frmDataEntry::cmdExit_Click() {
    close();
}

// Gives the path to change, or none when the database in use is no longer the one shown. The keys
// on screen belong to the database shown and could name other entries in another one. The new
// table is filled in later from the event loop, because FillTranslationGrid() does nothing while
// m_busy is set.
std::optional<QString> frmDataEntry::databaseForChange() {
    const QString path = DatabasePath();
    if (sameDatabaseFile(path, m_path)) {
        return path;
    }
    tell(QStringLiteral("The database in use has changed since the translation table was "
                        "shown, so nothing was changed. The table is now shown from:\r\n") +
             path,
         PromptIcon::Warning);
    // After the message: the caller's scope (and its busy mark) ends first.
    QTimer::singleShot(0, this, [this] { runHandler([this] { FillTranslationGrid(); }); });
    return std::nullopt;
}

// Puts the row in the middle of the grid where the table allows, so that a found entry is seen
// with its neighbours.
void frmDataEntry::showRow(long long row) {
    setCurrentRow(row, true);
}

long long frmDataEntry::firstShownRow() const {
    return m_slice->first();
}

// Counts the rows that fit entirely: a viewport 205 pixels high with rows of 20 gives 10. Both
// limits of 1 matter, one against dividing by zero, the other so that a very low grid still has a
// page to move by.
int frmDataEntry::shownRows() const {
    const int rowHeight = std::max(1, m_grid->verticalHeader()->defaultSectionSize());
    return std::max(1, m_grid->viewport()->height() / rowHeight);
}

// Fits the scroll bar and the slice to the grid's height and the number of rows. With 1000 rows
// and room for 10, the bar runs from 0 to 990, so that its last position shows the last row at the
// bottom. Needed after a change of size and after a reset.
void frmDataEntry::layoutSlice() {
    const int rows = shownRows();
    const long long total = m_model->entryCount();
    const long long last = std::max<long long>(0, total - rows);
    // A new range can change the bar's value, and its signal would move the slice with the old
    // capacity. The call at the end does it once, with the new one.
    m_vsbTable->blockSignals(true);
    m_vsbTable->setRange(0, static_cast<int>(std::min<long long>(last, INT_MAX)));
    m_vsbTable->setPageStep(rows);
    m_vsbTable->setSingleStep(1);
    m_vsbTable->blockSignals(false);
    // A bar without a handle says nothing: shown only while some rows do not fit.
    m_vsbTable->setVisible(last > 0);
    // The bar runs beside the rows, below the column headers.
    const int frame = m_grid->frameWidth();
    m_barBox->setContentsMargins(0, frame + m_grid->horizontalHeader()->sizeHint().height(), 0,
                                 frame);
    // One more row than fits entirely: the partly shown one at the bottom.
    moveSlice(m_vsbTable->value(), rows + 1);
}

// Moves the slice to start at table row first. While m_syncing is set, the handler of
// currentRowChanged leaves m_currentRow alone; syncCurrent() then selects the entry at its new
// place in the slice.
void frmDataEntry::moveSlice(long long first, int capacity) {
    {
        // Rows leaving the slice move the view's current index; the entry stays current.
        m_syncing = true;
        m_slice->setWindow(first, capacity);
        m_syncing = false;
    }
    syncCurrent();
}

void frmDataEntry::syncCurrent() {
    // The table has become shorter than the current row, so there is no current entry any more.
    if (m_currentRow >= m_model->entryCount()) {
        m_currentRow = -1;
    }
    m_syncing = true;
    QItemSelectionModel* selection = m_grid->selectionModel();
    // A current row outside the slice gives -1: the selection is cleared but m_currentRow stays,
    // and scrolling back selects the entry again.
    const int at = m_currentRow >= 0 ? m_slice->sliceRow(m_currentRow) : -1;
    if (at >= 0) {
        // Keeps the column the user was in; with no current index the column is -1, which becomes
        // 0.
        const int column = std::max(0, m_grid->currentIndex().column());
        selection->setCurrentIndex(m_slice->index(at, column),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selection->clear();
    }
    m_syncing = false;
}

// Makes a row current and scrolls only as far as needed. With rows 100 to 109 on screen, row 95
// moves the top to 95 and row 112 moves it to 103; with centre set, row 112 moves it to 107. A row
// beyond either end is taken as the end itself, which navigate() and refresh() rely on.
void frmDataEntry::setCurrentRow(long long row, bool centre) {
    const long long total = m_model->entryCount();
    if (total <= 0) {
        return;
    }
    row = std::clamp<long long>(row, 0, total - 1);
    const int rows = shownRows();
    long long first = m_vsbTable->value();
    if (centre) {
        first = row - rows / 2;
    } else if (row < first) {
        first = row;
    } else if (row >= first + rows) {
        first = row - rows + 1;
    }
    first = std::clamp<long long>(first, 0, m_vsbTable->maximum());
    // Set before the bar moves, because its signal leads through moveSlice() to syncCurrent(),
    // which selects whatever m_currentRow says.
    m_currentRow = row;
    m_vsbTable->setValue(static_cast<int>(first));
    syncCurrent(); // also when the grid did not move
}

// Spans the row from its first cell to the description; the rectangle is empty when the row is not
// in the slice.
QRect frmDataEntry::rowRect(long long row) const {
    const int at = m_slice->sliceRow(row);
    if (at < 0) {
        return {};
    }
    return m_grid->visualRect(m_slice->index(at, 0))
        .united(m_grid->visualRect(m_slice->index(at, TranslationTableModel::kDescrip)));
}

// Moves the current row by a key press and returns whether the key was used up. Home and End count
// only with Ctrl; without it they are left to the view. The target may lie outside the table, as
// with Page Up from row 3 and a page of 10, which gives -7; setCurrentRow() makes that row 0.
bool frmDataEntry::navigate(const QKeyEvent* key) {
    const long long total = m_model->entryCount();
    const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
    const int page = shownRows();
    const long long from = m_currentRow >= 0 ? m_currentRow : -1;
    long long to = 0;
    switch (key->key()) {
    case Qt::Key_Up:
        to = from - 1;
        break;
    case Qt::Key_Down:
        to = from + 1;
        break;
    case Qt::Key_PageUp:
        to = from - page;
        break;
    case Qt::Key_PageDown:
        to = from + page;
        break;
    case Qt::Key_Home:
        if (!ctrl) {
            return false;
        }
        to = 0;
        break;
    case Qt::Key_End:
        if (!ctrl) {
            return false;
        }
        to = total - 1;
        break;
    default:
        return false;
    }
    const bool toEnd = key->key() == Qt::Key_End;
    if (m_rowsPartial) {
        // The end is not known before the count: Ctrl+End goes there when it is; any
        // other key moves through the rows known meanwhile.
        m_endWanted = toEnd;
        if (toEnd) {
            return true;
        }
    }
    // In an empty table the movement keys are used up without effect.
    if (total <= 0) {
        return true;
    }
    if (from < 0 && key->key() != Qt::Key_End && key->key() != Qt::Key_Home) {
        to = m_slice->first(); // the first key only picks the top row on screen
    }
    setCurrentRow(to);
    return true;
}

// Looks for the text in the scan values and, if asked to, in the return values after that. Returns
// true only when a row was found and shown. The quick search made while typing says nothing when
// it finds none, as a message after each letter would stop the user.
bool frmDataEntry::findEntry(bool returnValuesToo) {
    bool found = false;
    runHandler([this, returnValuesToo, &found] {
        const QString text = m_txtFind->text();
        if (!m_model->reader() || text.isEmpty()) {
            return;
        }
        BusyCursorGuard busy;
        // An entry beyond the first page has no row before the table is counted.
        if (m_rowsPartial) {
            waitForCount();
        }
        // Fetched after the wait, not before: the count's result may have changed the rows or
        // closed the window in the meantime.
        TranslationTableReader* reader = m_model->reader();
        if (!reader || !m_use) {
            return; // the count failed and the window is closing
        }
        std::optional<long long> row = reader->findScanValuePrefix(text);
        if (!row && returnValuesToo) {
            row = reader->findReturnValuePrefix(text);
        }
        // The ordinary cursor comes back before the message, which would otherwise wait for an
        // answer under the busy one.
        busy.restore();
        if (row) {
            found = true;
            showRow(*row);
        } else if (returnValuesToo) {
            tell(QStringLiteral("No entry has a scan value or a return value that starts with "
                                "\"%1\".")
                     .arg(text));
        }
    });
    return found;
}

// Opens the edit dialog for a row of the table. One dialog is open at a time; asking for another
// brings the open one to the front, whichever row was meant.
void frmDataEntry::editEntry(int row) {
    runHandler([this, row] {
        if (m_busy) {
            return;
        }
        const TranslationEntry* entry = m_model->entryAt(row);
        if (!entry) {
            return;
        }
        if (m_editDialog) {
            m_editDialog->raise();
            m_editDialog->activateWindow();
            return;
        }
        // The entry edited is the current one, so that the refresh after saving keeps it.
        const TranslationEntry shown = *entry;
        if (row != m_currentRow) {
            setCurrentRow(row);
        }
        // The field sizes of the database shown decide how long the texts may be.
        frmEditEntry::Limits limits;
        {
            Database db = Database::open(m_path);
            const TranslationFieldSizes sizes = TranslationTableStore(db).fieldSizes();
            limits.returnValue = sizes.returnValue;
            limits.descrip = sizes.descrip;
        }
        auto* dialog = new frmEditEntry(
            shown, limits,
            [this](const TranslationEntry& e, const frmEditEntry::Values& v) {
                return saveEntry(e, v);
            },
            this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_editDialog = dialog;
        // Returns at once, so m_busy is not held while the user types; saveEntry() sets it when
        // the values are to be written.
        dialog->open();
    });
}

// Writes the edited values and returns false when the window is busy or the change failed. True
// means there is nothing left to save: the entry was changed, it is gone from the table, or the
// database in use is another one now.
bool frmDataEntry::saveEntry(const TranslationEntry& entry, const frmEditEntry::Values& values) {
    if (m_busy) {
        return false;
    }
    BusyFlag busyFlag(m_busy);
    try {
        const std::optional<QString> path = databaseForChange();
        if (!path) {
            return true; // nothing to save into any more
        }
        BusyCursorGuard busy;
        Database db = Database::open(*path, m_lockWaitMs);
        // The key goes together with the scan value first shown, so the entry is named by both and
        // not by its row, which may have moved.
        if (!TranslationTableStore(db).change(
                entry.key, entry.scanValue,
                TranslationEdit{values.returnValue, values.descrip, values.unit})) {
            busy.restore();
            tell(QStringLiteral("The entry \"%1\" is no longer in the table, so it was not "
                                "changed.")
                     .arg(scanText(entry)),
                 PromptIcon::Warning);
            // The entry has gone without this window's doing, so no row is closed up here; the
            // rows are read again and the count puts their number right.
            refresh(m_currentRow, false);
            return true;
        }
        db.close();
    } catch (...) {
        const AppError e = currentErrorAsAppError();
        // A failure to show the message must not leave this handler, since the dialog still needs
        // its answer.
        ignoringFailures([&] {
            prompter().message(
                QStringLiteral("The entry \"%1\" was not changed.\r\n").arg(scanText(entry)) +
                    errorMessageText(e),
                appSettings().AppTitle, PromptIcon::Critical, PromptButtons::Ok);
        });
        return false;
    }
    // Stands after the try block: the change has been written by now, and trouble with reading the
    // rows again must not be reported as a change that failed.
    refresh(m_currentRow, false);
    return true;
}

// Deletes one entry after asking. Where the entry is already gone, the user is told and the rows
// are read again without closing one up.
void frmDataEntry::deleteEntry(int row) {
    runHandler([this, row] {
        if (m_busy) {
            return;
        }
        const TranslationEntry* shown = m_model->entryAt(row);
        if (!shown) {
            return;
        }
        // Copied before the question: while it is open the grid may be painted and read other
        // pages, which ends the life of the pointer.
        const TranslationEntry entry = *shown;
        BusyFlag busyFlag(m_busy);
        const PromptAnswer answer = prompter().message(
            QStringLiteral("Do you want to delete the entry \"%1\" from the translation table?")
                .arg(scanText(entry)),
            appSettings().AppTitle, PromptIcon::Question, PromptButtons::YesNoDefaultNo);
        if (answer != PromptAnswer::Yes) {
            return;
        }
        bool removed = false;
        try {
            const std::optional<QString> path = databaseForChange();
            if (!path) {
                return;
            }
            BusyCursorGuard busy;
            Database db = Database::open(*path, m_lockWaitMs);
            removed = TranslationTableStore(db).remove(entry.key, entry.scanValue);
            if (!removed) {
                busy.restore();
                tell(QStringLiteral("The entry \"%1\" is no longer in the table.")
                         .arg(scanText(entry)),
                     PromptIcon::Warning);
            }
            db.close();
        } catch (...) {
            const AppError e = currentErrorAsAppError();
            ignoringFailures([&] {
                prompter().message(
                    QStringLiteral("The entry \"%1\" was not deleted.\r\n").arg(scanText(entry)) +
                        errorMessageText(e),
                    appSettings().AppTitle, PromptIcon::Critical, PromptButtons::Ok);
            });
            return;
        }
        // Only a deletion that took place may move the following rows up; with removed false the
        // rows keep their places until the count says otherwise.
        refresh(row, removed);
    });
}

// Brings the grid up to date after a change. A table of up to one page is read again whole, which
// also gives its count. With pages of 256, a known count of 300 skips that; a count of 256 is
// tried, but a full page does not prove the end, so it too goes on to the path below with the
// reader already in use.
void frmDataEntry::refresh(long long row, bool removed) {
    runHandler([this, row, removed] {
        // A table known to be longer than a page is not read afresh: the count below tells
        // whether it has changed, also should it have shrunk to a page meanwhile.
        const TranslationTableReader* known = m_model->reader();
        const bool longTable = known && known->count() > known->pageSize();
        auto fresh = longTable ? nullptr : std::make_unique<TranslationTableReader>(m_path);
        if (fresh && fresh->readFirstPage()) {
            // The whole table fits in one page: its count is known at once.
            const bool endWanted = m_endWanted;
            cancelCount();
            const long long count = fresh->count();
            m_txtNumRec->setText(QString::number(count));
            m_currentRow = -1;
            m_model->setReader(std::move(fresh));
            if (count > 0 && (endWanted || row >= 0)) {
                setCurrentRow(endWanted ? count - 1 : row);
            }
            return;
        }
        // The rows known stay known: the deleted entry's row closes up, the changed
        // entries are read again. The count (which shows whether anybody else changed the
        // table meanwhile) is read on another thread, as after opening; should closing the
        // row up fail, the count still puts the rows right.
        startCount();
        // The position is kept across the change of the model and put back afterwards; the bar
        // itself holds it within its new range.
        const int first = m_vsbTable->value();
        // No row is current while the rows change, so none is selected by a number that no longer
        // fits.
        m_currentRow = -1;
        if (removed) {
            m_model->rowRemoved(row);
        } else {
            m_model->forgetRows();
        }
        m_vsbTable->setValue(first);
        if (m_model->entryCount() > 0 && row >= 0) {
            // After a deletion the same row holds the next entry: with row 7 deleted, the former
            // row 8 becomes current. After deleting the last row it is the new last one.
            setCurrentRow(row);
        }
    });
}

void frmDataEntry::showReadFailure(const QString& message) {
    ignoringFailures([&] {
        prompter().message(QStringLiteral("The translation table could not be read.\r\n") + message,
                           appSettings().AppTitle, PromptIcon::Critical, PromptButtons::Ok);
    });
}

bool frmDataEntry::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_grid->viewport()) {
        if (e->type() == QEvent::Wheel) {
            // The bar takes the wheel as if it had been turned over it, and its valueChanged
            // signal moves the slice. The event ends here, so the view does not scroll as well.
            QCoreApplication::sendEvent(m_vsbTable, e);
            return true;
        }
        if (e->type() == QEvent::Resize) {
            // Another height means another number of rows, and with it a new scroll range and a
            // new length of the slice.
            layoutSlice();
        }
        return QWidget::eventFilter(watched, e);
    }
    if (watched == m_grid && e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Movement comes first; what is left are the keys that act on the current entry.
        if (navigate(key)) {
            return true;
        }
        const int row = static_cast<int>(m_currentRow);
        // Delete is used up even with no current entry, so it does not reach the view. With a
        // modifier held it is not taken as a wish to delete.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            if (row >= 0) {
                deleteEntry(row);
            }
            return true;
        }
        // The keyboard's way to the edit dialog.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
             key->key() == Qt::Key_F2) &&
            row >= 0) {
            editEntry(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void frmDataEntry::closeEvent(QCloseEvent* e) {
    // The base class decides first. If the close was refused, the count, the dialog and the mark
    // of use stay as they are.
    QWidget::closeEvent(e);
    if (!e->isAccepted()) {
        return;
    }
    // The dialog goes before m_use is given up, as it can still call saveEntry() while it is open.
    if (m_editDialog) {
        m_editDialog->close();
    }
    // Ends the count and its progress window, which would otherwise stay on screen after this one
    // is gone.
    cancelCount();
    m_use.reset();
    // Scanning back on (main window hidden to the tray) or the main window back.
    FeatureWindows::featureWindowClosed();
}

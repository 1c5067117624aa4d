// The translation table window: tblScanReturn of the database in use in a four-column
// grid that reads the rows page by page as they are shown, the number of entries, Delete
// All, and a find box, an edit dialog and the Delete key for single entries. While it is
// open it is a registered user of the database it shows, so that maintenance does not
// take that file away from under it.
//
// The grid's view holds only the rows that fit on screen (a TranslationTableSlice); the
// window's own scroll bar spans the whole table and moves the slice, and the window keeps
// the current entry by its row in the table, so keys, wheel, find, edit and delete work
// the same on ten rows as on millions. A table longer than one page is counted on a
// connection of its own on another thread while the window shows its first rows and
// takes input on them; the progress window stays up (without holding the window) until
// the count is there, and what needs the whole table (Ctrl+End, finding an entry) waits
// for it. After an edit or a delete the table is counted again the same way.
#pragma once

#include "store/DatabaseUse.h"
#include "ui/table/TranslationTableCounts.h"
#include "ui/table/TranslationTableReader.h"
#include "ui/table/frmEditEntry.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTableView;
class QVBoxLayout;
class TranslationTableModel;
class TranslationTableSlice;
class frmProg;

class frmDataEntry : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Velmora Translation Table Data");
    static inline const QString kUserName = QStringLiteral("the Translation Table window");
    static inline const QString kOpening = QStringLiteral("Opening Translation Table...");
    static inline const QString kDeleteAllQuestion =
        QStringLiteral("You have chosen to delete ALL records in this table.  Are you sure you "
                       "want to do this?");
    // The grid as designed, in twips.
    static constexpr double kDesignGridWidth = 8775.0;
    static constexpr double kDesignGridHeight = 4695.0;

    explicit frmDataEntry(QWidget* parent = nullptr);
    ~frmDataEntry() override;

    // The load step: fills the grid and sets the column widths, under the hourglass.
    // Fails with the engine's error when the table cannot be read.
    void Form_Load();
    // Reads the count and the first rows of tblScanReturn from the database in use again,
    // showing the progress window meanwhile.
    void FillTranslationGrid();

    void cmdDltAll_Click();
    void cmdExit_Click();
    // Jumps to the first entry whose scan value starts with the find box's text; with
    // `returnValuesToo`, failing that, to the first whose return value does, and tells the
    // user when neither is found. Returns whether an entry was found.
    bool findEntry(bool returnValuesToo);
    // Opens the edit dialog for the entry in a row of the table.
    void editEntry(int row);
    // Asks, then deletes the entry in a row of the table.
    void deleteEntry(int row);

    // Whether the count of a long table is still being read on another thread.
    bool countPending() const { return m_counts.pending(); }
    // The row of the table that holds the current entry; -1 when there is none.
    long long currentRow() const { return m_currentRow; }
    // Makes an entry the current one, selected and on screen: with `centre`, in the middle
    // of the grid where the table allows, otherwise moving the grid no more than needed.
    void setCurrentRow(long long row, bool centre = false);
    // The first row of the table on screen, and how many rows fit the grid entirely.
    long long firstShownRow() const;
    int shownRows() const;
    // Where a row of the table is drawn in the grid's viewport (empty when not on screen).
    QRect rowRect(long long row) const;

    // The column widths in twips for a grid of the given width: 46 % and 45.8 % of half
    // the width for the scan and return values, none for the unit, half for the
    // description, each rounded to the nearest twip (halves to even).
    static std::array<int, 4> columnWidthsTwips(double gridWidthTwips);
    static QStringList headerTexts();

    QTableView* grid() const { return m_grid; }
    // The scroll bar over the whole table (the grid's own one stays off).
    QScrollBar* scrollBar() const { return m_vsbTable; }
    // The whole table; the grid shows a slice of it.
    TranslationTableModel* model() const { return m_model; }
    TranslationTableSlice* slice() const { return m_slice; }
    frmEditEntry* editDialog() const { return m_editDialog; }
    // The database the grid shows.
    const QString& databasePath() const { return m_path; }
    // How long a change waits for a lock another program or PC holds.
    void setLockWaitMs(int ms) { m_lockWaitMs = ms; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void buildControls();
    void applyColumnWidths();
    void showRow(long long row);
    // Fits the slice and the scroll bar to the grid's height and the table's length.
    void layoutSlice();
    void moveSlice(long long first, int capacity);
    // Selects the current entry in the grid when it is on screen, nothing otherwise.
    void syncCurrent();
    bool navigate(const QKeyEvent* key);
    // Counts the table shown and the ends of it on a runner of its own; a count started
    // before is no longer waited for.
    void startCount();
    // Stops waiting for the count under way.
    void cancelCount();
    // Waits for the count under way and shows it at once.
    void waitForCount();
    void applyCount(const TranslationTableCounts::Result& result);
    // The database in use for a change: the one shown, or none (after telling the user and
    // showing the table again) when the database in use is no longer the one shown.
    std::optional<QString> databaseForChange();
    // Shows the table again after this program changed it, keeping the user's place in
    // row `row` (the entry that took its place when `removed`); the count is read again
    // on another thread unless the table fits in one page.
    void refresh(long long row, bool removed);
    bool saveEntry(const TranslationEntry& entry, const frmEditEntry::Values& values);
    void showReadFailure(const QString& message);

    QString m_path;
    std::optional<DatabaseUse> m_use;
    std::array<int, 4> m_columnPixels{};
    bool m_widthsSet = false;
    bool m_busy = false;
    bool m_centred = false;
    int m_lockWaitMs;

    TranslationTableModel* m_model = nullptr;
    TranslationTableSlice* m_slice = nullptr;
    QScrollBar* m_vsbTable = nullptr;
    QVBoxLayout* m_barBox = nullptr;
    long long m_currentRow = -1;
    bool m_syncing = false;
    // The count under way is the first one: only the rows of the first page are known.
    bool m_rowsPartial = false;
    // Ctrl+End was pressed before the count was known.
    bool m_endWanted = false;
    TranslationTableCounts m_counts;
    std::unique_ptr<frmProg> m_progress;
    QGroupBox* m_fraDatEnt = nullptr;
    QTableView* m_grid = nullptr;
    QLineEdit* m_txtFind = nullptr;
    QPushButton* m_cmdFind = nullptr;
    QLineEdit* m_txtNumRec = nullptr;
    QPushButton* m_cmdDltAll = nullptr;
    QPushButton* m_cmdExit = nullptr;
    QPointer<frmEditEntry> m_editDialog;
};

// The mapping window: the user names an item source (an IIF export, a tab-delimited or
// comma-separated file, a QuickBooks company file or a saved company document), the window
// decides what kind of source
// it is from its name and the accounting system's capabilities, offers the matching choice
// of scan field, and opens the preview or updates the translation table. Imports and
// preview builds run on a thread of their own (BackgroundWork), QuickBooks' field names and
// item list as well: the window shows their progress, can cancel an import or a preview,
// and cannot start a second piece of work while one runs.
#pragma once

#include "core/Prompter.h"
#include "mapping/BackgroundWork.h"
#include "mapping/MappingEngine.h"
#include "mapping/frmPreview.h"
#include "mapping/frmRejectedLines.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class DatabaseUse;
class frmMessage;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class frmMap : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaptionSuffix = QStringLiteral(" Item Mapping");
    static inline const QString kDelimiters[] = {
        QStringLiteral(","), QStringLiteral(";"), QStringLiteral("!"),  QStringLiteral("@"),
        QStringLiteral("#"), QStringLiteral("$"), QStringLiteral("%"),  QStringLiteral("^"),
        QStringLiteral("&"), QStringLiteral("*"), QStringLiteral("\\"), QStringLiteral("/"),
        QStringLiteral("|"), QStringLiteral("?"), QStringLiteral(":"),  QStringLiteral(".")};

    explicit frmMap(QWidget* parent = nullptr);
    ~frmMap() override;

    // Fills the window from the stored choices and the accounting system's definitions.
    void Form_Load();
    // Each time the window becomes the active window.
    void Form_Activate();

    // The source kind (SourceKind values): read by the preview.
    int FileType() const { return m_FileType; }

    // Handlers of the buttons and menu items.
    void cmdBrowseItmSrc_Click();
    void cmdItemPrev_Click();
    void cmdUpdateDB_Click();
    void cmdExit_Click();
    void cmdCancel_Click();
    void cmdRejected_Click();

    // Refills delimiter list `index` (0 or 1) without `excluded`.
    void FillDelimiterList(int index, const QString& excluded);

    // Whether an import, a preview build or a question to QuickBooks is running.
    bool isWorking() const { return m_work.isRunning(); }
    // The preview window while it is open.
    frmPreview* previewWindow() const { return m_preview; }
    // The counts of the last update that finished.
    const std::optional<ImportResult>& lastCounts() const { return m_lastCounts; }

Q_SIGNALS:
    // An import or a preview build has ended (done, stopped or failed) and the window has
    // shown what it had to show.
    void workEnded(BackgroundWork::Outcome outcome);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    enum class WorkKind { None, Import, Preview, FieldNames };

    void buildControls();
    void txtItemSrc_Change();
    void showScanList(int index);
    void mendReturnField();
    void fillDelimitedChoices();
    void showReturnList(bool delimited);
    void fillScanChoices(const QString& accounting);
    void fillDescriptionChoices(const QString& accounting);
    void restoreStoredChoices();
    void storeChoicesOnUpdate(const QString& source);
    void storeChoicesOnClose();
    QString visibleScanText() const;
    QString scanChoiceToStore() const;
    void accountingChanged();
    bool checkBeforePreview();
    void startImport(const QString& source);
    void startPreview();
    QuickBooksWork quickBooksWork() const;
    void offerQuickBooksNames();
    void fillQuickBooksNames(const QStringList& names);
    void finishFieldNames(BackgroundWork::Outcome outcome, const QuickBooksNames* names);
    void startQuickBooksRead(bool update);
    bool quickBooksRead(BackgroundWork::Outcome outcome, const QbReadResult* result);
    void closeMessageWindow();
    void workProgressed(const WorkProgressState& state);
    void workFinished(BackgroundWork::Outcome outcome);
    void showPendingOutcome();
    void finishWork(BackgroundWork::Outcome outcome);
    void finishImport(BackgroundWork::Outcome outcome, const ImportResult* counts);
    void finishPreview(BackgroundWork::Outcome outcome);
    bool askDuringWork(const QString& question);
    void stopWork();
    void setWorking(WorkKind kind);
    void showProgressControls(bool visible);
    void warnSource(const QString& text, PromptIcon icon);
    ImportRequest request(const QString& source) const;
    void storeDelimiterSettings();

    int m_FileType = SourceKind::kQuickBooks;
    bool m_fillingDelimiters = false;
    bool m_closeAfterWork = false;
    bool m_asking = false; // a question about stopping the work is open
    std::optional<BackgroundWork::Outcome> m_pendingOutcome;
    WorkKind m_workKind = WorkKind::None;
    BackgroundWork m_work;
    std::unique_ptr<ImportResult> m_running;    // filled by the work's thread
    bool m_quickBooksWork = false;              // the import or preview reads QuickBooks
    std::unique_ptr<QbReadResult> m_qbResult;   // filled by the work's thread
    std::unique_ptr<QuickBooksNames> m_qbNames; // filled by the work's thread
    QString m_namesFor;                         // the company the names are asked of
    QPointer<frmMessage> m_message;             // "Connecting to QuickBooks"
    std::optional<ImportResult> m_lastCounts;
    QString m_shownAccounting; // the system whose fields the lists offer
    std::unique_ptr<DatabaseUse> m_localUse;
    std::unique_ptr<DatabaseUse> m_dataUse; // while an import runs
    QPointer<frmPreview> m_preview;
    QPointer<frmRejectedLines> m_rejected;
    QString m_lastDataPath; // the database the last import wrote

    QGroupBox* m_Frame1 = nullptr;
    QLabel* m_lblItemSrc = nullptr;
    QLineEdit* m_txtItemSrc = nullptr;
    QPushButton* m_cmdBrowseItmSrc = nullptr;
    QLabel* m_lblItemScan = nullptr;
    std::array<QComboBox*, 4> m_cmbItemMap{};
    QComboBox* m_cmbItemDesc = nullptr;
    QLabel* m_lblItemRet = nullptr;
    QLineEdit* m_txtItemRet = nullptr;
    QComboBox* m_cmbItemRet = nullptr;     // a delimited file's return column
    QCheckBox* m_chkColumnNames = nullptr; // "First Line Holds Column &Names"
    bool m_fillingColumns = false;
    QPushButton* m_cmdItemPrev = nullptr;
    QPushButton* m_cmdUpdateDB = nullptr;
    QPushButton* m_cmdExit = nullptr;
    QProgressBar* m_pbarMap = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    QLabel* m_lblProgress = nullptr;
    QPushButton* m_cmdRejected = nullptr;
    QGroupBox* m_FrUnit = nullptr;
    std::array<QComboBox*, 2> m_CmbDel{};
    QCheckBox* m_ChUnit = nullptr;
    QPushButton* m_cmdSave = nullptr;
    QLabel* m_lblFileType = nullptr;
    QAction* m_mnuFBrowse = nullptr;
    QAction* m_mnuFPrev = nullptr;
    QAction* m_mnuFUpdate = nullptr;
    QAction* m_mnuFClose = nullptr;
};

// The mapping window: the user names an item source (an IIF export, a tab-delimited or
// comma-separated file, a QuickBooks company file or a saved company document), the window
// offers the scan field choices of the kind of source its controller decided, and opens the
// preview or updates the translation table. The work runs in the controller (MapController);
// the window shows its progress, can cancel an import or a preview, and renders the outcome.
#pragma once

#include "core/Prompter.h"
#include "mapping/MapController.h"
#include "mapping/frmPreview.h"
#include "mapping/frmRejectedLines.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

struct AppContext;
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

    explicit frmMap(AppContext& context, QWidget* parent = nullptr);
    ~frmMap() override;

    // Fills the window from the stored choices and the accounting system's definitions.
    void Form_Load();
    // Each time the window becomes the active window.
    void Form_Activate();

    // The source kind (SourceKind values): read by the preview.
    int FileType() const { return m_controller.sourceKind(); }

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
    bool isWorking() const { return m_controller.isWorking(); }
    // The preview window while it is open.
    frmPreview* previewWindow() const { return m_preview; }
    // The counts of the last update that finished.
    const std::optional<ImportResult>& lastCounts() const { return m_controller.lastCounts(); }
    MapController& controller() { return m_controller; }

Q_SIGNALS:
    // An import or a preview build has ended (done, stopped or failed) and the window has
    // shown what it had to show.
    void workEnded(MapController::Outcome outcome);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void txtItemSrc_Change();
    void showScanList(int index);
    void mendReturnField();
    void fillDelimitedChoices();
    void showReturnList(bool delimited);
    void fillScanChoices(const QString& accounting);
    void fillDescriptionChoices(const QString& accounting);
    void restoreStoredChoices();
    QString visibleScanText() const;
    QString scanChoiceToStore() const;
    void accountingChanged();
    bool checkBeforePreview();
    void startPreview();
    void fillQuickBooksNames(const QStringList& names);
    void showNamesMessage(bool shown);
    void showState(MapController::State state);
    void showResult(const QString& text, bool visible, bool rejectedLines);
    void openPreview(bool built);
    void warnSource(const QString& text, PromptIcon icon);
    ImportRequest request(const QString& source) const;
    void storeDelimiterSettings();

    AppContext& m_context;
    MapController m_controller;
    bool m_fillingDelimiters = false;
    QPointer<frmMessage> m_message; // "Connecting to QuickBooks"
    QString m_shownAccounting;      // the system whose fields the lists offer
    QPointer<frmPreview> m_preview;
    QPointer<frmRejectedLines> m_rejected;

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

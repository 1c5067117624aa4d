// The preview window: the scan and return codes the current mapping would produce, one
// item at a time, from the local tblPreview that the mapping window's preview build filled
// before the window opened. It holds the table open until it closes and never writes the
// translation table.
#pragma once

#include "mapping/MappingEngine.h"
#include "store/PreviewStore.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class Database;
class DatabaseUse;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmPreview : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Preview Item Mapping");
    static inline const QString kEmpty = QStringLiteral("Empty");

    // `kind` is the mapping window's source kind; `built` false when the build (or the
    // QuickBooks reader) failed, which shows the Empty state.
    frmPreview(int kind, bool built, QWidget* parent = nullptr);
    ~frmPreview() override;

    // Opens tblPreview and shows its first row, or the Empty state.
    void Form_Load();

    void cmdNext_Click();
    void cmdPrevious_Click();
    void cmdClose_Click();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void ShowFirstPreviewRow(bool showUnit);
    void showRow();
    // Stands on a row (none: stays where it was); returns whether there was one.
    bool moveTo(const std::optional<PreviewEntry>& row);
    void labelRow();
    void showEmpty();
    void setNext(bool enabled);
    void setPrevious(bool enabled);
    void release() noexcept;

    int m_kind;
    bool m_built;
    std::unique_ptr<DatabaseUse> m_use;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<PreviewStore> m_preview;
    std::optional<PreviewEntry> m_row; // the row shown

    QGroupBox* m_fraPreview = nullptr;
    QLabel* m_lblReturn = nullptr;
    QLineEdit* m_txtReturn = nullptr;
    QLabel* m_lblScan = nullptr;
    std::array<QLineEdit*, 4> m_txtScan{};
    std::array<QCheckBox*, 4> m_chkScan{};
    QLabel* m_LblUnit = nullptr;
    QLineEdit* m_TxtUnit = nullptr;
    QPushButton* m_cmdPrevious = nullptr;
    QPushButton* m_cmdNext = nullptr;
    QPushButton* m_cmdClose = nullptr;
    QAction* m_mnuFPrev = nullptr;
    QAction* m_mnuFNext = nullptr;
    QAction* m_mnuFClose = nullptr;
};

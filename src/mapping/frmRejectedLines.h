// The lines the last import rejected (tblImportErrors), read-only: they can be copied and
// saved as a CSV file. Rows are read from the database as the list is scrolled, so a long
// list costs no more than the part seen.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTableView;

class RejectedLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static inline const QStringList kFields = {
        QStringLiteral("ErrorDescription"), QStringLiteral("ScanCode"),
        QStringLiteral("ReturnCode"), QStringLiteral("Unit")};
    // What the columns are called on the screen, field by field.
    static inline const QStringList kHeaders = {
        QStringLiteral("Problem"), QStringLiteral("Scan Code"), QStringLiteral("Return Code"),
        QStringLiteral("Unit")};
    static constexpr int kBatch = 500;

    explicit RejectedLinesModel(QString databasePath, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Every row of the table in order, read afresh in batches; `row` returns false to stop.
    void forEachRow(const std::function<bool(const QStringList&)>& row) const;
    // The text of a row as shown.
    QStringList rowTexts(int row) const { return m_rows.value(row); }
    qint64 totalRows() const { return m_total; }

private:
    QList<QStringList> readBatch(qint64 afterRowId, qint64& lastRowId) const;

    QString m_path;
    QList<QStringList> m_rows;
    qint64 m_lastRowId = 0;
    qint64 m_total = 0;
    bool m_atEnd = false;
};

class frmRejectedLines : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Rejected Lines");

    explicit frmRejectedLines(const QString& databasePath, QWidget* parent = nullptr);

    // The chosen rows (all rows when none is chosen) as tab-separated lines, with a header.
    QString copyText() const;
    void cmdCopy_Click();
    void cmdSaveCsv_Click();

    // One CSV line: fields quoted when they hold a comma, a quote or a line break.
    static QString csvLine(const QStringList& fields);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    RejectedLinesModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QLabel* m_lblCount = nullptr;
    QPushButton* m_cmdCopy = nullptr;
    QPushButton* m_cmdSaveCsv = nullptr;
    QPushButton* m_cmdClose = nullptr;
};

// "Map Scan": gives a scan that was not in the translation table its entry there, so that
// the next scan of that code is translated. The entry goes into tblScanReturn of the
// database in use (the shared one when sharing is on) with the imports' checks. Anything
// that keeps the entry from being written leaves the dialog open with what was typed.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class frmMapScan : public QDialog {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Map Scan");
    // How long writing waits for another program's lock on the database.
    static constexpr int kBusyTimeoutMs = 2000;

    explicit frmMapScan(const QString& scan, QWidget* parent = nullptr);

    const QString& scan() const { return m_scan; }

    // OK: checks what was typed, asks before an existing entry is replaced, writes the
    // entry and closes the dialog (accepted). Returns false, with the dialog still open,
    // when anything was refused, not confirmed, or failed.
    bool cmdOK_Click();

Q_SIGNALS:
    // The entry of `scan` was written.
    void mapped(const QString& scan);

private:
    QString m_scan;
    QLineEdit* m_txtScanValue = nullptr;
    QLineEdit* m_txtReturnValue = nullptr;
    QLineEdit* m_txtDescrip = nullptr;
    QLineEdit* m_txtUnit = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdCancel = nullptr;
};

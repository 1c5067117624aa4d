// The small dialog that changes one entry of the translation table: its return value,
// description and unit of measure (the scan value is its key and is only shown). The
// values are checked before they are handed to the caller's save; a save that fails keeps
// the dialog open with what the user typed.
#pragma once

#include "ui/table/TranslationTableReader.h"

#include <QDialog>
#include <QVariant>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

class frmEditEntry : public QDialog {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Edit Translation Entry");

    struct Values {
        QString returnValue;
        QVariant descrip; // null when left blank
        QVariant unit;    // a double, or null when left blank
    };
    // The longest texts the fields hold (0: no limit known).
    struct Limits {
        int returnValue = 0;
        int descrip = 0;
    };
    using Save = std::function<bool(const TranslationEntry&, const Values&)>;

    frmEditEntry(const TranslationEntry& entry, Limits limits, Save save,
                 QWidget* parent = nullptr);

    const TranslationEntry& entry() const { return m_entry; }

    // The values typed, or none after telling the user what is wrong with them.
    std::optional<Values> checkedValues() const;
    // The number a unit text stands for: "2", "0.5", or "1,5" in a locale that writes
    // so; none when it is not a finite number.
    static std::optional<double> parseUnit(const QString& text);

    void cmdOK_Click();

private:
    TranslationEntry m_entry;
    Limits m_limits;
    Save m_save;
    QLineEdit* m_txtScanValue = nullptr;
    QLineEdit* m_txtReturnValue = nullptr;
    QLineEdit* m_txtDescrip = nullptr;
    QLineEdit* m_txtUnit = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdCancel = nullptr;
};

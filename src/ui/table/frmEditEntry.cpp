// The dialog that changes one translation entry.
#include "ui/table/frmEditEntry.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "ui/table/TranslationTableModel.h"
#include "ui_frmEditEntry.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cmath>

namespace {

// Fills the dialog from a copy of the entry, checks the typed texts on OK and passes them to the
// save callback. cmdOK_Click runs checkedValues, which reports the first failed check through tell
// and returns nothing. The dialog closes as accepted only when the checks pass and the callback
// returns true; Cancel closes it without calling the callback.
void tell(const QString& text) {
    prompter().message(text, appSettings().AppTitle, PromptIcon::Warning, PromptButtons::Ok);
}

} // namespace

frmEditEntry::frmEditEntry(const TranslationEntry& entry, Limits limits, Save save, QWidget* parent)
    : QDialog(parent), m_entry(entry), m_limits(limits), m_save(std::move(save)) {
    Ui::frmEditEntry ui;
    ui.setupUi(this);
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);
    m_txtScanValue = ui.txtScanValue;
    m_txtReturnValue = ui.txtReturnValue;
    m_txtDescrip = ui.txtDescrip;
    m_txtUnit = ui.txtUnit;
    m_cmdOK = ui.cmdOK;
    m_cmdCancel = ui.cmdCancel;

    using M = TranslationTableModel;
    m_txtScanValue->setText(M::cellText(entry, M::kScanValue));
    m_txtReturnValue->setText(M::cellText(entry, M::kReturnValue));
    m_txtDescrip->setText(M::cellText(entry, M::kDescrip));
    // A null unit shows as an empty box, which checkedValues turns back into null, so an untouched
    // unit stays null.
    m_txtUnit->setText(entry.unit.isNull() ? QString() : M::cellText(entry, M::kUnit));
    if (limits.returnValue > 0) {
        m_txtReturnValue->setMaxLength(limits.returnValue);
    }
    if (limits.descrip > 0) {
        m_txtDescrip->setMaxLength(limits.descrip);
    }
    const int width = fontMetrics().horizontalAdvance(u'M') * 36;
    m_txtReturnValue->setMinimumWidth(width);

    connect(m_cmdOK, &QPushButton::clicked, this,
            [this] { runHandler([this] { cmdOK_Click(); }); });
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_txtReturnValue->setFocus();
    m_txtReturnValue->selectAll();
}

std::optional<double> frmEditEntry::parseUnit(const QString& text) {
    const QString t = text.trimmed();
    // The grid shows units with a decimal point, so that form is read first; a text
    // it does not fit is read in the user's own locale ("1,5" where a comma is the
    // decimal sign).
    QLocale c = QLocale::c();
    // The C locale groups digits with commas. Refusing them sends "1,500" on to the default
    // locale, which reads 1.5 where the comma is the decimal sign and 1500 where it groups
    // thousands.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = c.toDouble(t, &ok);
    if (!ok) {
        v = QLocale().toDouble(t, &ok);
    }
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::optional<frmEditEntry::Values> frmEditEntry::checkedValues() const {
    Values v;
    v.returnValue = m_txtReturnValue->text();
    // Trimming serves only this test; the value handed on keeps its leading and trailing spaces.
    if (v.returnValue.trimmed().isEmpty()) {
        tell(QStringLiteral("The return value cannot be blank."));
        return std::nullopt;
    }
    if (m_limits.returnValue > 0 && v.returnValue.size() > m_limits.returnValue) {
        tell(QStringLiteral("The return value can hold at most %1 characters.")
                 .arg(m_limits.returnValue));
        return std::nullopt;
    }
    const QString descrip = m_txtDescrip->text();
    if (m_limits.descrip > 0 && descrip.size() > m_limits.descrip) {
        tell(QStringLiteral("The description can hold at most %1 characters.")
                 .arg(m_limits.descrip));
        return std::nullopt;
    }
    // An empty box leaves the variant null, while a description of spaces alone is kept as text.
    if (!descrip.isEmpty()) {
        v.descrip = descrip;
    }
    const QString unit = m_txtUnit->text().trimmed();
    if (!unit.isEmpty()) {
        const std::optional<double> number = parseUnit(unit);
        if (!number) {
            tell(QStringLiteral("The unit of measure must be a number."));
            return std::nullopt;
        }
        v.unit = *number;
    }
    return v;
}

void frmEditEntry::cmdOK_Click() {
    const std::optional<Values> values = checkedValues();
    if (!values) {
        return;
    }
    // With no callback set, or one that returns false, the dialog stays open and the fields keep
    // their text.
    if (m_save && m_save(m_entry, *values)) {
        accept();
    }
}

// The dialog that changes one translation entry.
#include "ui/table/frmEditEntry.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "ui/common/DialogParts.h"
#include "ui/table/TranslationTableModel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLineEdit* makeField(const QString& name, const QString& text, int maxLength, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    if (maxLength > 0) {
        field->setMaxLength(maxLength);
    }
    field->setText(text);
    return field;
}

void tell(const QString& text) {
    prompter().message(text, appSettings().AppTitle, PromptIcon::Warning, PromptButtons::Ok);
}

} // namespace

frmEditEntry::frmEditEntry(const TranslationEntry& entry, Limits limits, Save save, QWidget* parent)
    : QDialog(parent), m_entry(entry), m_limits(limits), m_save(std::move(save)) {
    setObjectName(QStringLiteral("frmEditEntry"));
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);

    using M = TranslationTableModel;
    m_txtScanValue =
        makeField(QStringLiteral("txtScanValue"), M::cellText(entry, M::kScanValue), 0, this);
    m_txtScanValue->setReadOnly(true);
    m_txtReturnValue = makeField(QStringLiteral("txtReturnValue"),
                                 M::cellText(entry, M::kReturnValue), limits.returnValue, this);
    m_txtDescrip = makeField(QStringLiteral("txtDescrip"), M::cellText(entry, M::kDescrip),
                             limits.descrip, this);
    m_txtUnit = makeField(QStringLiteral("txtUnit"),
                          entry.unit.isNull() ? QString() : M::cellText(entry, M::kUnit), 0, this);

    auto* form = new QFormLayout;
    form->addRow(makeLabel(QStringLiteral("lblScanValue"), QStringLiteral("Scan Value:"),
                           m_txtScanValue, this),
                 m_txtScanValue);
    form->addRow(makeLabel(QStringLiteral("lblReturnValue"), QStringLiteral("&Return Value:"),
                           m_txtReturnValue, this),
                 m_txtReturnValue);
    form->addRow(makeLabel(QStringLiteral("lblDescrip"), QStringLiteral("&Description:"),
                           m_txtDescrip, this),
                 m_txtDescrip);
    form->addRow(
        makeLabel(QStringLiteral("lblUnit"), QStringLiteral("&Unit of Measure:"), m_txtUnit, this),
        m_txtUnit);

    m_cmdOK = makeButton(QStringLiteral("cmdOK"), QStringLiteral("&OK"), this);
    m_cmdOK->setDefault(true);
    m_cmdCancel = makeButton(QStringLiteral("cmdCancel"), QStringLiteral("&Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);
    buttons->addWidget(m_cmdCancel);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addLayout(buttons);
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
    if (m_save && m_save(m_entry, *values)) {
        accept();
    }
}

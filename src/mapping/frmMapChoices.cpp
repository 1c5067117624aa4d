// The mapping window's source and its choice lists: the kind of source a name is decided
// as it is typed or browsed to, the scan field lists of each kind of source (one shown
// at a time), the return field or column, a delimited file's columns, QuickBooks' custom
// field names, the unit-of-measure delimiter lists, and which of their choices are worth
// remembering.
#include "mapping/frmMap.h"

#include "core/ErrorReport.h"
#include "import/SourceFormats.h"
#include "mapping/MapSettings.h"
#include "mapping/quickbooks/QuickBooksLink.h"
#include "store/ProgramFolder.h"
#include "ui/common/BusyCursorGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

namespace {

const QString kNoChoices = QStringLiteral("No Choices");
const QString kColumn1 = QStringLiteral("Column 1");
const QString kColumn2 = QStringLiteral("Column 2");
const QString kNoOptions = QStringLiteral("no options");

// The folder part of a path, up to and including its last separator; empty without one.
QString FolderOf(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return cut < 0 ? QString() : path.left(cut + 1);
}

} // namespace

void frmMap::showScanList(int index) {
    for (int i = 0; i < 4; ++i) {
        m_cmbItemMap[i]->setVisible(i == index);
    }
    m_lblItemScan->setBuddy(m_cmbItemMap[index]);
    showReturnList(index == 3);
}

QString frmMap::visibleScanText() const {
    if (m_cmbItemMap[3]->isVisibleTo(this)) {
        return m_cmbItemMap[3]->currentText();
    }
    return m_cmbItemMap[0]->isVisibleTo(this) ? m_cmbItemMap[0]->currentText()
                                              : m_cmbItemMap[1]->currentText();
}

// The scan choice worth remembering: the shown list's text, or a null string when the shown
// list offers nothing to choose (a source of no known kind, a company that gave no names, an
// accounting system without fields). A placeholder is never remembered over a real choice.
QString frmMap::scanChoiceToStore() const {
    if (m_cmbItemMap[2]->isVisibleTo(this)) {
        return {};
    }
    if (m_cmbItemMap[1]->isVisibleTo(this) && m_cmbItemMap[1]->count() == 0) {
        return {};
    }
    if (m_cmbItemMap[3]->isVisibleTo(this) && m_cmbItemMap[3]->count() == 0) {
        return {};
    }
    const QString text = visibleScanText();
    if (m_cmbItemMap[0]->isVisibleTo(this) && m_cmbItemMap[0]->count() == 0 && text == kNoChoices) {
        return {};
    }
    return text.isNull() ? QStringLiteral("") : text;
}

void frmMap::showReturnList(bool delimited) {
    m_txtItemRet->setVisible(!delimited);
    m_cmbItemRet->setVisible(delimited);
    m_chkColumnNames->setVisible(delimited);
    m_lblItemRet->setBuddy(delimited ? static_cast<QWidget*>(m_cmbItemRet) : m_txtItemRet);
}

// The column choices of a delimited source: its column names when its first line holds
// them, else "Column 1" to "Column N"; the choices stay as they were chosen, else the
// remembered ones, else return column 1 and scan column 2.
void frmMap::fillDelimitedChoices() {
    const SourceFormat* format = sourceFormat(FileType());
    if (!format || !format->delimited()) {
        return;
    }
    m_fillingColumns = true;
    const auto done = qScopeGuard([this] { m_fillingColumns = false; });
    QComboBox* scan = m_cmbItemMap[3];
    const QString path = m_txtItemSrc->text().trimmed();
    const bool header = m_chkColumnNames->isChecked();
    QStringList choices;
    // A path is typed one character at a time: a file that cannot be read offers the
    // default columns.
    ignoringFailures([&] {
        if (FileExists(path)) {
            choices = delimitedColumnChoices(path, format->delimiter, header);
        }
    });
    if (choices.isEmpty() && !header) {
        choices = {kColumn1, kColumn2, QStringLiteral("Column 3")};
    }
    const QString currentScan = scan->currentText();
    const QString currentReturn = m_txtItemRet->text();
    QVariant storedScan, storedReturn;
    ignoringFailures([&] {
        storedScan = m_controller.storedChoice(&SettingsRow::CustomScan);
        storedReturn = m_controller.storedChoice(&SettingsRow::CustomReturn);
    });
    const auto choose = [&choices](QComboBox* list, const QStringList& wishes, int fallback) {
        list->clear();
        list->addItems(choices);
        for (const QString& wish : wishes) {
            const int at = static_cast<int>(choices.indexOf(wish));
            if (!wish.isEmpty() && at >= 0) {
                list->setCurrentIndex(at);
                return;
            }
        }
        list->setCurrentIndex(choices.isEmpty() ? -1 : std::min<int>(fallback, choices.size() - 1));
    };
    choose(scan, {currentScan, storedScan.toString().trimmed()}, 1);
    choose(m_cmbItemRet, {currentReturn, storedReturn.toString()}, 0);
    scan->setEnabled(!choices.isEmpty());
    m_cmbItemRet->setEnabled(!choices.isEmpty());
    m_txtItemRet->setText(m_cmbItemRet->currentText());
}

void frmMap::restoreStoredChoices() {
    const std::optional<SettingsRow> row = m_controller.storedRow();
    if (!row) {
        return;
    }
    if (row->Source) {
        m_txtItemSrc->setText(row->Source->trimmed());
    }
    if (row->CustomScan) {
        m_cmbItemMap[0]->setEditText(*row->CustomScan);
    }
    if (row->CustomReturn) {
        m_txtItemRet->setText(*row->CustomReturn);
    }
    mendReturnField();
}

void frmMap::fillScanChoices(const QString& accounting) {
    QComboBox* list = m_cmbItemMap[0];
    const QString current = list->currentText();
    const QStringList fields = scanFieldChoices(MapController::accsysPath(), accounting);
    list->clear();
    list->addItems(fields);
    if (fields.isEmpty()) {
        list->setEditText(kNoChoices);
        return;
    }
    const int match = list->findText(current, Qt::MatchExactly);
    list->setCurrentIndex(match >= 0 ? match : 0);
}

void frmMap::fillDescriptionChoices(const QString& accounting) {
    const DescriptionChoices choices =
        descriptionFieldChoices(MapController::accsysPath(), accounting);
    m_cmbItemDesc->addItems(choices.fields);
    if (!choices.defaultField.isEmpty()) {
        m_cmbItemDesc->setCurrentIndex(m_cmbItemDesc->findText(choices.defaultField));
    }
}

void frmMap::FillDelimiterList(int index, const QString& excluded) {
    if (m_fillingDelimiters || index < 0 || index > 1) {
        return;
    }
    m_fillingDelimiters = true;
    const auto done = qScopeGuard([this] { m_fillingDelimiters = false; });
    QComboBox* list = m_CmbDel[index];
    QString remembered = list->currentText();
    list->clear();
    if (remembered.isEmpty()) {
        const MapSettings stored = MapSettings::read();
        remembered = index == 0 ? stored.UMDel0 : stored.UMDel1;
    }
    for (const QString& d : kDelimiters) {
        if (d != excluded) {
            list->addItem(d);
        }
    }
    list->setCurrentIndex(list->findText(remembered, Qt::MatchExactly));
}

void frmMap::storeDelimiterSettings() {
    MapSettings s;
    s.UMDel0 = m_CmbDel[0]->currentText();
    s.UMDel1 = m_CmbDel[1]->currentText();
    s.UMDel = m_ChUnit->isChecked();
    s.FirstLineNames = m_chkColumnNames->isChecked();
    s.write();
}

void frmMap::fillQuickBooksNames(const QStringList& names) {
    QComboBox* list = m_cmbItemMap[1];
    list->clear();
    const QVariant storedScan = m_controller.storedChoice(&SettingsRow::CustomScan);
    for (const QString& name : names) {
        if (name.isEmpty()) {
            continue;
        }
        list->addItem(name);
        if (!storedScan.isNull() && name == storedScan.toString()) {
            list->setCurrentIndex(list->count() - 1);
            list->setEditText(name);
        }
    }
    if (list->count() == 0) {
        list->setEditText(kNoChoices);
    }
}

void frmMap::mendReturnField() {
    if (FileType() != SourceKind::kIif && FileType() != SourceKind::kQuickBooks) {
        return;
    }
    const QString accounting = m_controller.accountingSystem();
    const QString current = m_txtItemRet->text();
    if (!current.isEmpty() &&
        isFieldOfAccounting(MapController::accsysPath(), accounting, current)) {
        return;
    }
    const QString own = returnFieldOf(MapController::accsysPath(), accounting);
    if (!own.isEmpty()) {
        m_txtItemRet->setText(own);
    }
}

void frmMap::txtItemSrc_Change() {
    runHandler([this] {
        const QString text = m_txtItemSrc->text();
        const int kind = m_controller.decideSource(text);
        if (!isWorking()) {
            // The counts of the last import belong to the source it read.
            m_lblProgress->setVisible(false);
            m_cmdRejected->setVisible(false);
        }
        switch (kind) {
        case SourceKind::kQuickBooks:
            m_cmbItemMap[1]->clear();
            showScanList(1);
            mendReturnField();
            m_controller.offerQuickBooksNames();
            break;
        case SourceKind::kIif:
            showScanList(0);
            mendReturnField();
            break;
        case SourceKind::kTab:
        case SourceKind::kComma:
            showScanList(3);
            fillDelimitedChoices();
            break;
        case SourceKind::kNone: {
            // The typed text stays: a path is typed one character at a time.
            QComboBox* list = m_cmbItemMap[2];
            list->clear();
            list->addItem(kNoOptions);
            list->setCurrentIndex(0);
            showScanList(2);
            break;
        }
        }
    });
}

void frmMap::cmdBrowseItmSrc_Click() {
    if (isWorking()) {
        return;
    }
    // Every failure, a cancelled dialog included, ends Browse quietly.
    ignoringFailures([this] {
        const AccountingCapabilities caps = readAccountingCapabilities(
            MapController::accsysPath(), m_controller.accountingSystem());
        if (!caps.found) {
            return;
        }
        const BusyCursorGuard busy;
        const QString accounting = m_controller.accountingSystem();
        const QString source = m_txtItemSrc->text().trimmed();
        const QString folder =
            !source.isEmpty() && FileExists(source) ? FolderOf(source) : QString();
        const std::optional<QString> chosen =
            m_context.prompter.openFileName(QString(), folder, sourceDialogFilter(caps));
        if (!chosen) {
            return;
        }
        switch (checkChosenSource(*chosen, caps, accounting)) {
        case ChosenSource::Accepted:
            break;
        case ChosenSource::WrongType:
            m_context.prompter.message(QStringLiteral("Selection not valid file type"), accounting,
                                       PromptIcon::Information, PromptButtons::Ok);
            return;
        case ChosenSource::NotItemExport:
            m_context.prompter.message(QStringLiteral("Not a product export file of type IIF"),
                                       accounting, PromptIcon::Information, PromptButtons::Ok);
            return;
        }
        m_txtItemSrc->setText(*chosen);
    });
}

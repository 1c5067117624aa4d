// Qt dialogs behind the prompter.
#include "ui/common/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

// Turns the prompter's requests into modal Qt dialogs and the user's reaction back into a
// PromptAnswer or an optional text. A message passes through boxIcon and buttonSet before its box
// runs and through answerOf afterwards. The file dialogs send their filter text through qtFilters
// first and treat an empty path as a cancelled dialog. The parent is whichever window is active
// when the dialog is built; with none active it is null and the dialog stands alone.
QWidget* dialogParent() {
    return QApplication::activeWindow();
}

QMessageBox::Icon boxIcon(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Question:
        return QMessageBox::Question;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Critical:
        return QMessageBox::Critical;
    case PromptIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton first; // the default, as in the program's message boxes
    PromptAnswer safe;                 // when the box is closed without a button
};

// The default button and the fallback answer are chosen separately and may differ: YesNo
// preselects Yes, yet falls back to No. YesNoDefaultNo shows the same two buttons and only moves
// the default to No.
ButtonSet buttonSet(PromptButtons buttons) {
    using B = QMessageBox;
    switch (buttons) {
    case PromptButtons::Ok:
        return {B::Ok, B::Ok, PromptAnswer::Ok};
    case PromptButtons::OkCancel:
        return {B::Ok | B::Cancel, B::Ok, PromptAnswer::Cancel};
    case PromptButtons::YesNo:
        return {B::Yes | B::No, B::Yes, PromptAnswer::No};
    case PromptButtons::YesNoCancel:
        return {B::Yes | B::No | B::Cancel, B::Yes, PromptAnswer::Cancel};
    case PromptButtons::RetryCancel:
        return {B::Retry | B::Cancel, B::Retry, PromptAnswer::Cancel};
    case PromptButtons::AbortRetryIgnore:
        return {B::Abort | B::Retry | B::Ignore, B::Abort, PromptAnswer::Abort};
    case PromptButtons::YesNoDefaultNo:
        return {B::Yes | B::No, B::No, PromptAnswer::No};
    }
    // Catches a value that no case names and treats it as a plain OK box.
    return {B::Ok, B::Ok, PromptAnswer::Ok};
}

// Takes the number that QMessageBox::exec() returns. A number that is no known button gives
// nullopt, so that message() can put the fallback of the button set in its place.
std::optional<PromptAnswer> answerOf(int button) {
    switch (button) {
    case QMessageBox::Ok:
        return PromptAnswer::Ok;
    case QMessageBox::Cancel:
        return PromptAnswer::Cancel;
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    case QMessageBox::Retry:
        return PromptAnswer::Retry;
    case QMessageBox::Abort:
        return PromptAnswer::Abort;
    case QMessageBox::Ignore:
        return PromptAnswer::Ignore;
    default:
        return std::nullopt;
    }
}

// The program's message texts break lines with CR LF.
QString displayText(const QString& text) {
    QString shown = text;
    // The pair goes first. Were single CRs replaced before it, "a\r\nb" would become "a\n\nb" and
    // show an empty line.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

// Every file dialog of the program preselects the second entry of its filter list.
QString preselected(const QStringList& filters) {
    // A list of fewer than two filters gives an empty text, since there is no second entry to
    // name.
    return filters.size() >= 2 ? filters[1] : QString();
}

std::optional<QString> chosen(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

} // namespace

PromptAnswer QtPrompter::message(const QString& text, const QString& title, PromptIcon icon,
                                 PromptButtons buttons) {
    const ButtonSet set = buttonSet(buttons);
    QMessageBox box(boxIcon(icon), title, displayText(text), set.buttons, dialogParent());
    box.setDefaultButton(set.first);
    const std::optional<PromptAnswer> answer = answerOf(box.exec());
    return answer.value_or(set.safe);
}

std::optional<QString> QtPrompter::inputBox(const QString& prompt, const QString& title,
                                            const QString& defaultText) {
    bool ok = false;
    const QString text = QInputDialog::getText(dialogParent(), title, displayText(prompt),
                                               QLineEdit::Normal, defaultText, &ok);
    // Only the flag tells Cancel from OK on an empty field: the first gives nullopt, the second an
    // empty string.
    if (!ok) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> QtPrompter::openFileName(const QString& title, const QString& folder,
                                                const QString& filter) {
    const QStringList filters = qtFilters(filter);
    // Qt reads this as the filter to start with and writes the user's last choice back into it, so
    // it must be a variable. The choice is not used afterwards.
    QString selected = preselected(filters);
    return chosen(QFileDialog::getOpenFileName(dialogParent(), title, folder,
                                               filters.join(QStringLiteral(";;")), &selected));
}

// Builds the dialog by hand because the static QFileDialog::getSaveFileName has no parameter for a
// default suffix.
std::optional<QString> QtPrompter::saveFileName(const QString& title, const QString& folder,
                                                const QString& filter,
                                                const QString& defaultExtension) {
    const QStringList filters = qtFilters(filter);
    QFileDialog dialog(dialogParent(), title, folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog asks before an existing file is overwritten (its default), and adds the
    // default extension before it looks whether the file exists.
    dialog.setDefaultSuffix(defaultExtension);
    // An empty list is not passed on, so the dialog keeps its own default filter.
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(preselected(filters));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return chosen(dialog.selectedFiles().constFirst());
}

// For example, "CSV Files (*.csv)|*.csv|All (*.*)|*.*" splits into four parts and gives "CSV Files
// (*.csv)" and "All (*)". The second of these is the one that preselected() picks.
QStringList QtPrompter::qtFilters(const QString& filter) {
    if (filter.trimmed().isEmpty()) {
        return {};
    }
    if (!filter.contains(u'|')) {
        return filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    }
    // Removes the bracketed group at the end of a description, so "Databases (*.mdb)" becomes
    // "Databases". Without this the patterns added below would stand there twice.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Steps by pairs. The test on i + 1 keeps parts[i + 1] in range and drops a last description
    // without patterns: "A|*.a|B" gives one filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        description.remove(trailingPatterns);
        // Semicolons separate patterns in the program's form and blanks in Qt's, so "*.mdb; *.bak"
        // ends up as "(*.mdb *.bak)".
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QStringLiteral("*.*")) {
                p = QStringLiteral("*");
            }
        }
        filters.append(description.trimmed() + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return filters;
}

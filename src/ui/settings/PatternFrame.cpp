// The return pattern editor and the named patterns.
#include "ui/settings/PatternFrame.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "scan/SharedDatabaseQuestion.h"
#include "store/PatternStore.h"
#include "store/ReturnPattern.h"
#include "ui/common/AppContext.h"
#include "ui/common/DialogParts.h"
#include "ui/common/UpdateNames.h"
#include "ui/settings/PatternTextBox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Edits one return pattern as text and keeps it under a name in the database. Insert buttons go
// through AddCmdChar, which enforces the length limit and reports the change through onChanged;
// loading or picking a pattern goes through setPattern, which reports nothing. Naming, replacing
// and removing work on a store that patterns() opens afresh for each step, and a save or removal
// ends with refreshNames so that the list matches the database. Slots wrap their work in
// runHandler, while pickName, addToList and removeFromList do the work itself and let failures
// out.
const QString kRetVal = QStringLiteral("<RetVal>");

} // namespace

// Built anew on each call, so the path follows the settings record as it stands at that moment.
// The call may put a question to the user, so avoid it where a prompt would be out of place.
PatternStore PatternFrame::patterns() const {
    return PatternStore(DatabasePath(m_context.settings.record(), m_context.prompter));
}

PatternFrame::PatternFrame(AppContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Scanner Return Pattern"), parent), m_context(context) {
    setObjectName(QStringLiteral("fraAppend"));
    m_TxtApendStr = new PatternTextBox(this);
    m_TxtApendStr->setObjectName(QStringLiteral("TxtApendStr"));
    m_TxtApendStr->setAccessibleName(QStringLiteral("Return pattern"));
    auto* patternLabel = new QLabel(QStringLiteral("&Pattern:"), this);
    patternLabel->setObjectName(QStringLiteral("lblApendStr"));
    patternLabel->setBuddy(m_TxtApendStr);

    m_CmdAddText = makeButton(QStringLiteral("CmdAddText"), QStringLiteral("Add This >"), this);
    m_TxtAdd = new QLineEdit(this);
    m_TxtAdd->setObjectName(QStringLiteral("TxtAdd"));
    m_TxtAdd->setAccessibleName(QStringLiteral("Text to add"));
    m_CmdAddRetVal =
        makeButton(QStringLiteral("CmdAddRetVal"), QStringLiteral("Add <RetVal>"), this);
    m_CmdAddUoM = makeButton(QStringLiteral("CmdAddUoM"), QStringLiteral("Add <UoM>"), this);
    m_CmdAddUoM->setVisible(false);
    m_CmdCodes = makeButton(QStringLiteral("CmdCodes"), QStringLiteral("Commands Codes"), this);
    m_CmdClear = makeButton(QStringLiteral("CmdClear"), QStringLiteral("Clear"), this);

    m_CmbNames = new QComboBox(this);
    m_CmbNames->setObjectName(QStringLiteral("CmbNames"));
    m_CmbNames->setEditable(true);
    // Pressing Enter on a typed name does not put it in the list; a name gets there by being saved
    // and the list refilled.
    m_CmbNames->setInsertPolicy(QComboBox::NoInsert);
    m_CmbNames->setAccessibleName(QStringLiteral("Pattern name"));
    auto* namesLabel = new QLabel(QStringLiteral("Pattern &Name:"), this);
    namesLabel->setObjectName(QStringLiteral("lblNames"));
    namesLabel->setBuddy(m_CmbNames);
    m_Cmdaddtolist =
        makeButton(QStringLiteral("Cmdaddtolist"), QStringLiteral("Save/Add to List"), this);
    m_CmdRemove = makeButton(QStringLiteral("CmdRemove"), QStringLiteral("Remove from List"), this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(patternLabel, 0, 0);
    grid->addWidget(m_TxtApendStr, 0, 1, 1, 3);
    grid->addWidget(m_CmdAddText, 1, 0);
    grid->addWidget(m_TxtAdd, 1, 1, 1, 3);
    grid->addWidget(m_CmdAddRetVal, 2, 0);
    grid->addWidget(m_CmdAddUoM, 2, 1);
    grid->addWidget(m_CmdCodes, 2, 2);
    grid->addWidget(m_CmdClear, 2, 3);
    grid->addWidget(namesLabel, 3, 0);
    grid->addWidget(m_CmbNames, 3, 1, 1, 3);
    grid->addWidget(m_Cmdaddtolist, 4, 1);
    grid->addWidget(m_CmdRemove, 4, 2);

    connect(m_CmdAddText, &QPushButton::clicked, this, [this] { CmdAddText_Click(); });
    connect(m_CmdAddRetVal, &QPushButton::clicked, this, [this] { CmdAddRetVal_Click(); });
    connect(m_CmdAddUoM, &QPushButton::clicked, this,
            [this] { runHandler([this] { AddCmdChar(QStringLiteral("<UoM>")); }); });
    connect(m_CmdClear, &QPushButton::clicked, this, [this] { CmdClear_Click(); });
    // The callback is looked up at the click, so it may be set after construction. Calling an
    // empty std::function would throw, hence the test.
    connect(m_CmdCodes, &QPushButton::clicked, this, [this] {
        runHandler([this] {
            if (onCodes) {
                onCodes();
            }
        });
    });
    // The activated signal comes from a user's pick only, so refilling the list or setting its
    // index in code does not load a pattern through this connection.
    connect(m_CmbNames, &QComboBox::activated, this, [this] { CmbNames_Click(); });
    connect(m_Cmdaddtolist, &QPushButton::clicked, this, [this] { Cmdaddtolist_Click(); });
    connect(m_CmdRemove, &QPushButton::clicked, this, [this] { CmdRemove_Click(); });
}

QString PatternFrame::pattern() const {
    return m_TxtApendStr->text();
}

// The caret goes to the end, so the next insertion without a selection appends to the pattern.
void PatternFrame::setPattern(const QString& pattern) {
    m_TxtApendStr->setText(pattern);
    m_TxtApendStr->setCursorPosition(static_cast<int>(pattern.size()));
}

void PatternFrame::changed() {
    if (onChanged) {
        onChanged();
    }
}

// The new text is assembled from the part before the selection or caret, the insertion, and the
// part after it. With the caret at 8 in "<RetVal>", adding "<UoM>" gives 13 characters and leaves
// the caret at 13. An empty insertion over a selection deletes the selection and still counts as a
// change.
bool PatternFrame::AddCmdChar(const QString& text) {
    const QString current = m_TxtApendStr->text();
    const bool selected = m_TxtApendStr->hasSelectedText();
    // Positions are taken before setText, because they refer to the old text and the selection
    // does not outlast its replacement.
    const int start = selected ? m_TxtApendStr->selectionStart() : m_TxtApendStr->cursorPosition();
    const auto removed = selected ? m_TxtApendStr->selectedText().size() : 0;
    // With a stored text of 255 characters, replacing 10 selected ones by 5 gives 250: above the
    // limit of 249, yet accepted because it is shorter than before.
    const QString result = current.left(start) + text + current.mid(start + removed);
    // A longer stored pattern may still be shortened; it may not grow.
    if (result.size() > kMaxPatternLength && result.size() > current.size()) {
        m_context.prompter.message(
            QStringLiteral("The return pattern can hold at most %1 characters.")
                .arg(kMaxPatternLength),
            m_context.settings.current().AppTitle, PromptIcon::Warning, PromptButtons::Ok);
        return false;
    }
    m_TxtApendStr->setText(result);
    m_TxtApendStr->setCursorPosition(start + static_cast<int>(text.size()));
    m_TxtApendStr->setFocus();
    changed();
    return true;
}

// Typed text is escaped so that it stands for itself in the pattern: "a<b c>" becomes
// "a<<b<SP>c>>". The limit therefore applies to the escaped length, which can exceed what was
// typed.
void PatternFrame::CmdAddText_Click() {
    runHandler([this] {
        QString text = m_TxtAdd->text();
        // ">" first, so that the "<SP>" tags made last stay unescaped.
        text.replace(u'>', QStringLiteral(">>"));
        text.replace(u'<', QStringLiteral("<<"));
        text.replace(u' ', QStringLiteral("<SP>"));
        // A refused insertion leaves the typed text in its box, so it can be shortened and tried
        // again.
        if (AddCmdChar(text)) {
            m_TxtAdd->clear();
        }
    });
}

void PatternFrame::CmdAddRetVal_Click() {
    runHandler([this] { AddCmdChar(kRetVal); });
}

// Removes just the selection when there is one, otherwise the whole text. An already empty box
// returns early and reports no change.
void PatternFrame::CmdClear_Click() {
    runHandler([this] {
        if (m_TxtApendStr->text().isEmpty()) {
            return;
        }
        if (m_TxtApendStr->hasSelectedText()) {
            const int start = m_TxtApendStr->selectionStart();
            QString text = m_TxtApendStr->text();
            text.remove(start, m_TxtApendStr->selectedText().size());
            m_TxtApendStr->setText(text);
            m_TxtApendStr->setCursorPosition(start);
        } else {
            m_TxtApendStr->clear();
        }
        changed();
    });
}

// The callback is pickName rather than CmbNames_Click, so no separate runHandler stands between a
// failed lookup and the caller of refreshNames.
void PatternFrame::refreshNames() {
    UpdateNames(m_CmbNames, pattern(), [this](int) { pickName(); });
}

void PatternFrame::CmbNames_Click() {
    runHandler([this] { pickName(); });
}

// A name the store does not know leaves both the pattern and the typed name as they are. For a
// known one, the edit field takes the name as stored.
void PatternFrame::pickName() {
    const std::optional<StoredPattern> found = patterns().find(m_CmbNames->currentText());
    if (found) {
        setPattern(found->string);
        m_CmbNames->setEditText(found->name);
    }
}

void PatternFrame::Cmdaddtolist_Click() {
    runHandler([this] { addToList(); });
}

void PatternFrame::addToList() {
    if (m_CmbNames->currentText().trimmed().isEmpty()) {
        const std::optional<QString> answer =
            m_context.prompter.inputBox(QStringLiteral("Enter Name:"), QString(), QString());
        // No answer becomes an empty name, which the next test treats like a blank one: nothing is
        // saved.
        m_CmbNames->setEditText(answer.value_or(QString()));
        if (m_CmbNames->currentText().trimmed().isEmpty()) {
            return;
        }
    }
    // Trimming serves only the blank test; the name is looked up and saved exactly as entered.
    const QString name = m_CmbNames->currentText();
    bool exists = false;
    {
        // The block ends this store's life before the replace question, so it is not held while
        // the user decides.
        const PatternStore store = patterns();
        // Refused before the pattern text is touched: the engine's own "field too small"
        // would come only after the text was normalised, and reads like a fault.
        const int most = store.nameFieldSize();
        // A field size of zero or less means no limit is applied here.
        if (most > 0 && name.size() > most) {
            m_context.prompter.message(
                QStringLiteral("A pattern name can have at most %1 characters.").arg(most),
                m_context.settings.current().AppTitle, PromptIcon::Warning, PromptButtons::Ok);
            return;
        }
        exists = store.find(name).has_value();
    }
    QString text = pattern();
    // A pattern without the tag gets it in front: "abc" becomes "<RetVal>abc".
    if (!text.contains(kRetVal)) {
        text.prepend(kRetVal);
    }
    // The round trip through keys brings the text into the form KeysToPattern writes, and that
    // form is what gets stored. The box is rewritten only if it differs, which otherwise keeps the
    // caret in place.
    text = KeysToPattern(PatternToKeys(text));
    if (text != pattern()) {
        setPattern(text);
    }
    if (exists) {
        const PromptAnswer a = m_context.prompter.message(
            name + QStringLiteral(" Already Exists Do You Want to Replace It?"),
            m_context.settings.current().AppTitle, PromptIcon::Question, PromptButtons::YesNo);
        if (a != PromptAnswer::Yes) {
            // Declining stores nothing, but the normalised text stays in the box and the list is
            // picked again to suit it.
            refreshNames();
            return;
        }
    }
    patterns().save(name, text);
    refreshNames();
}

void PatternFrame::CmdRemove_Click() {
    runHandler([this] { removeFromList(); });
}

void PatternFrame::removeFromList() {
    const QString name = m_CmbNames->currentText();
    // An unknown name needs no question; refilling brings the list back in line with the database.
    if (!patterns().find(name)) {
        refreshNames();
        return;
    }
    // The list may be the shared database's, used by every PC: asked first (with the
    // database closed), and the default answer keeps the pattern.
    const PromptAnswer answer = m_context.prompter.message(
        QStringLiteral("Do you want to remove the pattern \"%1\" from the list?").arg(name),
        m_context.settings.current().AppTitle, PromptIcon::Question, PromptButtons::YesNoDefaultNo);
    if (answer != PromptAnswer::Yes) {
        return;
    }
    // The store is opened again after the question, and the name is cleared only if the removal
    // succeeded. The pattern text stays in the editor, and the list is refilled in either case.
    if (patterns().remove(name)) {
        m_CmbNames->setCurrentIndex(-1);
        m_CmbNames->setEditText(QString());
    }
    refreshNames();
}

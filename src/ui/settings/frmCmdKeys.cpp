// The command keys dialog.
#include "ui/settings/frmCmdKeys.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "store/CommandKeysStore.h"
#include "store/ProgramFolder.h"
#include "store/SettingsStore.h"
#include "ui/common/AppContext.h"
#include "ui/settings/VirtualKeys.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Builds one keystroke as text from three modifier boxes plus either a named key or one typed
// character, and hands it to the callback given at construction. The event filter sees keys before
// the focused control does: a press goes to commandKey, keyDown and keyPress, a release to keyUp,
// where most keys are picked. Every choice ends in chooseOption or chooseKeyBox, which record the
// selection in m_SelectedKey and rewrite the code box that CmdSend_Click later reads. showKeys
// loads the named keys when the dialog is not loaded, and closing marks it unloaded, so the next
// showing starts afresh.
const char* const kModifierCaptions[] = {"Shift", "Crtl", "Alt"};
const char* const kModifierTags[] = {"<SHIFT>", "<CTRL>", "<ALT>"};
constexpr int kFirstDigitOrLetter = 48; // "0"
constexpr int kLastDigitOrLetter = 90;  // "Z"

} // namespace

// Only builds the controls; the database is first read when showKeys finds the dialog not loaded.
frmCmdKeys::frmCmdKeys(std::function<void(const QString&)> send, AppContext& context,
                       QWidget* owner)
    // A title and the close box only: without the customize hint some window managers
    // add minimise and maximise buttons to a tool window.
    : QWidget(owner, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_send(std::move(send)), m_context(context) {
    setObjectName(QStringLiteral("frmCmdKeys"));
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);
    buildControls();
}

frmCmdKeys::~frmCmdKeys() = default;

void frmCmdKeys::buildControls() {
    auto* codeFrame = new QGroupBox(QStringLiteral("Code"), this);
    codeFrame->setObjectName(QStringLiteral("fraCode"));
    m_TbCode = new QLineEdit(codeFrame);
    m_TbCode->setObjectName(QStringLiteral("TbCode"));
    m_TbCode->setEnabled(false);
    m_TbCode->setAccessibleName(QStringLiteral("Code"));
    m_CmdSend = new QPushButton(QStringLiteral("Send"), codeFrame);
    m_CmdSend->setObjectName(QStringLiteral("CmdSend"));
    m_CmdSend->setAccessibleName(QStringLiteral("Send"));
    m_CmdSend->setToolTip(QStringLiteral("Alt+S"));
    auto* codeRow = new QHBoxLayout(codeFrame);
    codeRow->addWidget(m_TbCode, 1);
    codeRow->addWidget(m_CmdSend);

    auto* keysFrame = new QGroupBox(QStringLiteral("Keys"), this);
    keysFrame->setObjectName(QStringLiteral("fraKeys"));
    auto* commandFrame = new QGroupBox(QStringLiteral("Command"), keysFrame);
    commandFrame->setObjectName(QStringLiteral("fraCommand"));
    auto* commandColumn = new QVBoxLayout(commandFrame);
    for (int i = 0; i < 3; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(kModifierCaptions[i]), commandFrame);
        box->setObjectName(QStringLiteral("ChCmd(%1)").arg(i));
        box->setAccessibleName(QString::fromLatin1(kModifierCaptions[i]));
        commandColumn->addWidget(box);
        m_ChCmd[static_cast<std::size_t>(i)] = box;
        // The clicked signal comes from the user, not from setChecked, so keyDown, commandKey and
        // Form_Load can set several boxes and rebuild the code once at the end.
        connect(box, &QCheckBox::clicked, this, [this] { runHandler([this] { rebuildCode(); }); });
    }

    m_options = new QButtonGroup(this);
    m_options->setExclusive(true);
    auto* grid = new QGridLayout(keysFrame);
    grid->addWidget(commandFrame, 0, 0, 5, 1);
    for (int i = 0; i < kMaxKeys; ++i) {
        auto* option = new QRadioButton(keysFrame);
        option->setObjectName(QStringLiteral("OptKey(%1)").arg(i));
        m_OptKey[static_cast<std::size_t>(i)] = option;
        m_options->addButton(option, i);
        // The first 15 options stand three to a row beside the Command frame, the rest four to a
        // row below it. Option 14 lands in row 4, column 3, option 15 in row 5, column 0, and
        // option 29 in row 8, column 2, which leaves column 3 of that row for the key box.
        if (i < 15) {
            grid->addWidget(option, i / 3, 1 + i % 3);
        } else {
            grid->addWidget(option, 5 + (i - 15) / 4, (i - 15) % 4);
        }
        connect(option, &QRadioButton::clicked, this,
                [this, i] { runHandler([this, i] { chooseOption(i); }); });
    }
    m_OptKeyBox = new QRadioButton(QStringLiteral("          Key"), keysFrame);
    m_OptKeyBox->setObjectName(QStringLiteral("OptKeyBox"));
    m_OptKeyBox->setAccessibleName(QStringLiteral("Key"));
    // The id equals the m_SelectedKey value for the key box and lies above every option index (0
    // to 29).
    m_options->addButton(m_OptKeyBox, kKeyBox);
    m_TbKey = new QLineEdit(keysFrame);
    m_TbKey->setObjectName(QStringLiteral("TbKey"));
    // Two characters, not one: a full box must still accept a new character, and TbKey_Change then
    // drops the old one.
    m_TbKey->setMaxLength(2);
    m_TbKey->setAccessibleName(QStringLiteral("Key"));
    m_TbKey->setFixedWidth(m_TbKey->fontMetrics().horizontalAdvance(QStringLiteral("MMM")) + 12);
    auto* keyCell = new QHBoxLayout;
    keyCell->addWidget(m_OptKeyBox);
    keyCell->addWidget(m_TbKey);
    grid->addLayout(keyCell, 8, 3);
    connect(m_OptKeyBox, &QRadioButton::clicked, this,
            [this] { runHandler([this] { chooseKeyBox(); }); });
    connect(m_TbKey, &QLineEdit::textChanged, this,
            [this] { runHandler([this] { TbKey_Change(); }); });

    m_CancelButton = new QPushButton(QStringLiteral("Close"), this);
    m_CancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_CancelButton->setAccessibleName(QStringLiteral("Close"));
    m_CancelButton->setToolTip(QStringLiteral("Alt+C"));
    auto* hint = new QLabel(QStringLiteral("Press the key to send: every key is picked, Enter, "
                                           "Space and Esc too. Alt+S sends, Alt+C closes."),
                            this);
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setWordWrap(true);
    connect(m_CmdSend, &QPushButton::clicked, this, [this] { CmdSend_Click(); });
    connect(m_CancelButton, &QPushButton::clicked, this, [this] { close(); });

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(codeFrame);
    outer->addWidget(keysFrame);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(hint, 1);
    bottom->addWidget(m_CancelButton);
    outer->addLayout(bottom);
    // The window follows the layout's size, so it shrinks or grows with the number of options that
    // Form_Load leaves visible.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Every control that can hold the focus shows its key events to the dialog first;
    // the events reach the dialog once, from the control that has the focus.
    for (QWidget* w : findChildren<QWidget*>()) {
        // Must come after all controls are made, since findChildren sees only those that exist
        // now; a focusable control added later would keep its keys from the dialog.
        if (w->focusPolicy() != Qt::NoFocus) {
            w->installEventFilter(this);
        }
    }
}

// While the dialog is open a further call only brings it to the front and keeps the code being
// composed.
void frmCmdKeys::showKeys() {
    if (!m_loaded) {
        Form_Load();
    }
    show();
    raise();
    activateWindow();
}

void frmCmdKeys::Form_Load() {
    m_loaded = true;
    // 255 and 0 form an empty range, so keyUp matches no named key until a row with a code widens
    // it. Codes 13, 27 and 112, for example, give 13 to 112.
    m_MinKeyCode = 255;
    m_MaxKeyCode = 0;
    m_loadedKeys = 0;
    m_values.fill(QString());
    m_names.fill(QString());
    m_codes.fill(std::nullopt);
    m_tabMovedFocus = false;
    m_commandKey = 0;
    for (QCheckBox* box : m_ChCmd) {
        box->setChecked(false);
    }
    m_TbKey->clear();
    // Called explicitly because clearing an already empty box sends no textChanged; it also drops
    // a named key selected before the reload.
    chooseKeyBox();
    int loaded = 0;
    try {
        // The loop indexes arrays of kMaxKeys entries without a check of its own, so the list must
        // not be longer than the limit passed here.
        const QList<CommandKey> keys =
            readCommandKeys(programFolder() + QStringLiteral("/CmdKeys"), kMaxKeys);
        for (const CommandKey& key : keys) {
            QRadioButton* option = m_OptKey[static_cast<std::size_t>(loaded)];
            option->setText(key.Name);
            option->setAccessibleName(option->text());
            option->setToolTip(key.ToolTip);
            const auto at = static_cast<std::size_t>(loaded);
            m_values[at] = key.Value;
            m_names[at] = key.Name;
            option->setVisible(true);
            if (key.Ascii) {
                m_codes[at] = *key.Ascii;
                m_MinKeyCode = std::min(m_MinKeyCode, *key.Ascii);
                m_MaxKeyCode = std::max(m_MaxKeyCode, *key.Ascii);
            }
            ++loaded;
        }
        // Set only after the whole loop, so chooseFirst never searches a half-read table.
        m_loadedKeys = loaded;
    } catch (...) {
        // The key box and the modifiers still work without the named keys.
        const AppError e = currentErrorAsAppError();
        // Undoes what rows read before the failure left behind. Their names and values may remain,
        // but with no loaded keys chooseFirst cannot reach them, and their options are hidden
        // below.
        m_MinKeyCode = 255;
        m_MaxKeyCode = 0;
        m_codes.fill(std::nullopt);
        m_loadedKeys = 0;
        loaded = 0;
        ignoringFailures([this, &e] {
            m_context.prompter.message(
                QStringLiteral("The named command keys cannot be read from CmdKeys.mdb; only "
                               "a typed key can be sent.\r\n") +
                    e.description,
                m_context.settings.current().AppTitle, PromptIcon::Warning, PromptButtons::Ok);
        });
    }
    for (int i = loaded; i < kMaxKeys; ++i) {
        m_OptKey[static_cast<std::size_t>(i)]->setVisible(false);
    }
}

// Clears only the flag; the controls keep their contents until the next Form_Load resets them.
void frmCmdKeys::unload() {
    m_loaded = false;
}

QString frmCmdKeys::codeText() const {
    return m_TbCode->text();
}

// The tags come in the fixed order of the boxes, whatever the order of pressing: Shift and Alt
// give "<SHIFT><ALT>".
QString frmCmdKeys::modifierTags() const {
    QString tags;
    for (std::size_t i = 0; i < m_ChCmd.size(); ++i) {
        if (m_ChCmd[i]->isChecked()) {
            tags += QString::fromLatin1(kModifierTags[i]);
        }
    }
    return tags;
}

// Checking the option unchecks the others through the exclusive group and sends no clicked signal,
// so the method does not call itself again.
void frmCmdKeys::chooseOption(int i) {
    if (i < 0 || i >= kMaxKeys) {
        return;
    }
    m_SelectedKey = static_cast<std::uint8_t>(i);
    m_OptKey[static_cast<std::size_t>(i)]->setChecked(true);
    m_TbCode->setText(modifierTags() + m_values[static_cast<std::size_t>(i)]);
    m_CmdSend->setFocus();
}

void frmCmdKeys::chooseKeyBox() {
    m_SelectedKey = kKeyBox;
    m_OptKeyBox->setChecked(true);
    const QString key = m_TbKey->text();
    if (key.isEmpty()) {
        // No key: the modifiers alone make no keystroke.
        m_TbCode->clear();
        return;
    }
    QString code = modifierTags();
    // Angle brackets delimit tags in the display syntax, so a literal one is doubled: "<" with
    // Shift ticked becomes "<SHIFT><<".
    if (key == QStringLiteral("<") || key == QStringLiteral(">")) {
        code += key + key;
    } else if (key == QStringLiteral(" ")) {
        code += QStringLiteral("<SP>");
    } else {
        code += key;
    }
    m_TbCode->setText(code);
}

// Applies changed modifiers to the current selection. For a named key this also moves the focus to
// Send, as chooseOption does.
void frmCmdKeys::rebuildCode() {
    if (m_SelectedKey == kKeyBox) {
        chooseKeyBox();
    } else {
        chooseOption(m_SelectedKey);
    }
}

void frmCmdKeys::TbKey_Change() {
    const QString text = m_TbKey->text();
    // With "a" in the box, typing "b" after it gives "ab" with the caret at 2, so the right
    // character stays; typed in front it gives "ba" with the caret at 1, so the left one stays.
    // The setText sends textChanged again, and that inner call does the rest.
    if (text.size() > 1) {
        // Only the character just typed stays, in front of the old one or after it.
        m_TbKey->setText(m_TbKey->cursorPosition() == 1 ? text.left(1) : text.right(1));
        return;
    }
    // While a named key is selected the code stays as it is; keyUp therefore calls chooseKeyBox
    // itself after filling the box.
    if (m_SelectedKey == kKeyBox) {
        m_OptKeyBox->setToolTip(text);
        m_TbKey->setToolTip(text);
        chooseKeyBox();
    }
}

// With duplicate names or codes the first loaded row wins; without a match the selection stays
// unchanged.
void frmCmdKeys::chooseFirst(const std::function<bool(int)>& matches) {
    for (int i = 0; i < m_loadedKeys; ++i) {
        if (matches(i)) {
            chooseOption(i);
            return;
        }
    }
}

// Makes the three boxes mirror the modifiers held at this press, which also unticks boxes set by
// mouse. Releases do not untick them, so a code such as "<SHIFT>a" survives letting go of Shift
// until the next press handled here.
void frmCmdKeys::keyDown(const QKeyEvent& e) {
    Qt::KeyboardModifiers held = e.modifiers();
    // The press of a modifier key may not count itself among the held modifiers yet.
    if (e.key() == Qt::Key_Shift) {
        held |= Qt::ShiftModifier;
    } else if (e.key() == Qt::Key_Control) {
        held |= Qt::ControlModifier;
    } else if (e.key() == Qt::Key_Alt) {
        held |= Qt::AltModifier;
        // Auto-repeat is left out because the Alt box is already ticked by then and would spoil
        // the remembered state.
        if (!e.isAutoRepeat()) {
            for (std::size_t i = 0; i < m_ChCmd.size(); ++i) {
                m_beforeAlt[i] = m_ChCmd[i]->isChecked();
            }
        }
    }
    const bool wanted[] = {held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::ControlModifier),
                           held.testFlag(Qt::AltModifier)};
    bool changed = false;
    for (std::size_t i = 0; i < m_ChCmd.size(); ++i) {
        if (m_ChCmd[i]->isChecked() != wanted[i]) {
            m_ChCmd[i]->setChecked(wanted[i]);
            changed = true;
        }
    }
    if (changed) {
        rebuildCode();
    }
}

// Returns true to keep the press from the focused control. Tab is picked at once; Escape, Enter
// and the space bar are only held back here and picked by keyUp on release.
bool frmCmdKeys::keyPress(const QKeyEvent& e, const QObject* receiver) {
    if (e.key() == Qt::Key_Tab) {
        m_tabMovedFocus = false;
        // Names compare as the engine's SQL does, without regard to case.
        chooseFirst([this](int i) {
            return m_names[static_cast<std::size_t>(i)].compare(QStringLiteral("Tab"),
                                                                Qt::CaseInsensitive) == 0;
        });
        return true;
    }
    if (e.key() == Qt::Key_Backtab) {
        m_tabMovedFocus = true;
        return false;
    }
    // Escape, Enter and the space bar are keys to pick here, not the window's own commands:
    // on a button the space bar would press it once its key is picked (Send, Close).
    // Typed into the key box, a blank is that box's character.
    return e.key() == Qt::Key_Escape || e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter ||
           (e.key() == Qt::Key_Space && receiver != m_TbKey);
}

// Alt must be the only modifier, so Ctrl+Alt+S remains an ordinary keystroke to pick.
bool frmCmdKeys::commandKey(const QKeyEvent& e) {
    if (e.modifiers() != Qt::AltModifier || (e.key() != Qt::Key_S && e.key() != Qt::Key_C)) {
        return false;
    }
    // Without this, keyUp would take the release of S, code 83, for a letter and put "s" into the
    // key box.
    m_commandKey = e.key();
    // The Alt that went down for the command is no modifier of the code.
    for (std::size_t i = 0; i < m_ChCmd.size(); ++i) {
        m_ChCmd[i]->setChecked(m_beforeAlt[i]);
    }
    // Must precede the send, which reads the code box. If Ctrl was ticked by mouse, pressing Alt
    // replaced it with Alt; restoring the boxes and rebuilding sends "<CTRL>" again and no
    // "<ALT>".
    rebuildCode();
    if (e.key() == Qt::Key_S) {
        CmdSend_Click();
    } else {
        close();
    }
    return true;
}

void frmCmdKeys::keyUp(const QKeyEvent& e, QObject* receiver) {
    if (m_commandKey != 0 && e.key() == m_commandKey) {
        m_commandKey = 0;
        return;
    }
    // The release may arrive as either key, depending on whether Shift is still down.
    if (m_tabMovedFocus && (e.key() == Qt::Key_Backtab || e.key() == Qt::Key_Tab)) {
        m_tabMovedFocus = false;
        return;
    }
    // The box and the code agree when a plain character was typed without modifiers, or both are
    // empty. The code is then complete, so only the focus moves on.
    if (receiver == m_TbKey && m_TbKey->text() == codeText()) {
        m_CmdSend->setFocus();
        return;
    }
    const std::optional<int> code =
        virtualKeyCode(e.key(), e.modifiers().testFlag(Qt::KeypadModifier));
    if (!code) {
        return;
    }
    // Virtual-key codes of digits and letters equal their ASCII capitals, so key A gives 65 and is
    // entered as "a"; Shift is expressed by its tag instead.
    if (*code >= kFirstDigitOrLetter && *code <= kLastDigitOrLetter) {
        m_TbKey->setText(QString(QChar(*code)).toLower());
        chooseKeyBox();
        return;
    }
    if (*code >= m_MinKeyCode && *code <= m_MaxKeyCode) {
        // Rows without a code hold no value and so never equal the one pressed.
        chooseFirst([this, code](int i) { return m_codes[static_cast<std::size_t>(i)] == *code; });
    }
}

bool frmCmdKeys::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress && watched == m_TbKey) {
        runHandler([this] {
            chooseKeyBox();
            m_TbKey->setFocus();
        });
        // The press still goes on to the line edit, which places its caret.
        return false;
    }
    if (e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Taken before any handler changes the code. While plain text is being typed, keyDown is
        // skipped, so Shift for a capital "A" does not tick the Shift box.
        const bool typingInKeyBox = watched == m_TbKey && m_TbKey->text() == codeText();
        bool consumed = false;
        runHandler([&] {
            if (commandKey(*key)) {
                consumed = true;
                return;
            }
            if (!typingInKeyBox) {
                keyDown(*key);
            }
            // Runs after keyDown so that Tab, picked here, already carries the held modifiers.
            consumed = keyPress(*key, watched);
        });
        return consumed;
    }
    if (e->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // A held key can produce repeated releases; only the final one picks.
        if (!key->isAutoRepeat()) {
            runHandler([&] { keyUp(*key, watched); });
        }
        return false;
    }
    return QWidget::eventFilter(watched, e);
}

// Leaves the dialog open and the code in place, so the same keystroke can be sent repeatedly. The
// check matters because calling an empty std::function throws.
void frmCmdKeys::CmdSend_Click() {
    runHandler([this] {
        if (m_send) {
            m_send(codeText());
        }
    });
}

void frmCmdKeys::closeEvent(QCloseEvent* e) {
    unload();
    QWidget::closeEvent(e);
}

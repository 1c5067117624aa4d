// The command keys dialog: builds one keystroke in the return pattern's display syntax
// (modifiers, then a named key from CmdKeys.mdb or one typed character) and sends it into
// the pattern of the settings dialog that owns it. It watches the keyboard before its
// controls, so the user can simply press the key wanted; only Alt+S (Send) and Alt+C
// (Close) are its own commands.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

struct AppContext;

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmCmdKeys : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Command Keys");
    static constexpr int kMaxKeys = 30;
    static constexpr std::uint8_t kKeyBox = 255; // SelectedKey when OptKeyBox is chosen

    // `send` receives the code text (the owner's AddCmdChar).
    // Warnings go through the context's prompter.
    frmCmdKeys(std::function<void(const QString&)> send, AppContext& context, QWidget* owner);
    ~frmCmdKeys() override;

    // Shows the dialog, loading it first when it is not loaded.
    void showKeys();
    // Fills the named keys from CmdKeys.mdb and starts with an empty code.
    void Form_Load();
    bool isLoaded() const { return m_loaded; }

    QString codeText() const;
    std::uint8_t SelectedKey() const { return m_SelectedKey; }
    int MinKeyCode() const { return m_MinKeyCode; }
    int MaxKeyCode() const { return m_MaxKeyCode; }

    void CmdSend_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void unload();
    // The option rule (a named key) and the key-option rule (the typed character).
    void chooseOption(int i);
    void chooseKeyBox();
    void rebuildCode();
    QString modifierTags() const;
    void TbKey_Change();
    void keyDown(const QKeyEvent& e);
    bool keyPress(const QKeyEvent& e, const QObject* receiver);
    void keyUp(const QKeyEvent& e, QObject* receiver);
    // The first loaded option whose row satisfies `matches`, chosen by the option rule.
    void chooseFirst(const std::function<bool(int)>& matches);

    std::function<void(const QString&)> m_send;
    AppContext& m_context;
    bool m_loaded = false;
    // Set by Shift+Tab, which moves the focus: the Tab release that follows picks nothing.
    bool m_tabMovedFocus = false;
    // Alt+S (Send) and Alt+C (Close) are the dialog's own: their release picks nothing,
    // and the Alt box goes back to what it showed before Alt went down.
    int m_commandKey = 0;
    std::array<bool, 3> m_beforeAlt{};
    // Whether Alt+S or Alt+C was pressed; runs it.
    bool commandKey(const QKeyEvent& e);
    std::uint8_t m_SelectedKey = kKeyBox;
    int m_MinKeyCode = 255;
    int m_MaxKeyCode = 0;
    // The loaded rows, option by option. Keys are looked up here rather than by their
    // Index: a table with duplicate or missing Index values would otherwise choose an
    // option that shows another row.
    int m_loadedKeys = 0;
    std::array<QString, kMaxKeys> m_values;
    std::array<QString, kMaxKeys> m_names;
    std::array<std::optional<int>, kMaxKeys> m_codes;

    QLineEdit* m_TbCode = nullptr;
    QPushButton* m_CmdSend = nullptr;
    std::array<QRadioButton*, kMaxKeys> m_OptKey{};
    QRadioButton* m_OptKeyBox = nullptr;
    QLineEdit* m_TbKey = nullptr;
    std::array<QCheckBox*, 3> m_ChCmd{};
    QPushButton* m_CancelButton = nullptr;
    QButtonGroup* m_options = nullptr;
};

// The return pattern editor inside the system settings dialog (the frame "Scanner Return
// Pattern"): the token-wise pattern text, the insert buttons, and the list of named
// patterns in tblAppendStr, which its buttons change at once.
#pragma once

#include <QGroupBox>

#include <functional>

struct AppContext;
class PatternStore;

class PatternTextBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class PatternFrame : public QGroupBox {
    Q_OBJECT
public:
    // The pattern text never grows past this many characters.
    static constexpr int kMaxPatternLength = 249;

    // Reads and writes the patterns of the context's database in use; asks through its
    // prompter.
    explicit PatternFrame(AppContext& context, QWidget* parent = nullptr);

    QString pattern() const;
    // The pattern shown (loading, a picked name); not a change of the user's.
    void setPattern(const QString& pattern);
    PatternTextBox* textBox() const { return m_TxtApendStr; }

    // Replaces the selection (or inserts at the caret) and counts as a change. An
    // insertion that would take the text past kMaxPatternLength is refused with a message
    // and changes nothing; returns whether the text was changed.
    bool AddCmdChar(const QString& text);

    // Refills the name list from the database in use, picking the name of the pattern
    // shown. Throws on a database failure.
    void refreshNames();

    // Called for every change the user makes to the pattern text.
    std::function<void()> onChanged;
    // Called by "Commands Codes".
    std::function<void()> onCodes;

    // The handlers of the frame's controls.
    void CmdAddText_Click();
    void CmdAddRetVal_Click();
    void CmdClear_Click();
    void CmbNames_Click();
    void Cmdaddtolist_Click();
    void CmdRemove_Click();

private:
    // The patterns of the database in use (asks while the shared one is away).
    PatternStore patterns() const;

    AppContext& m_context;
    void pickName();
    void addToList();
    void removeFromList();
    void changed();

    PatternTextBox* m_TxtApendStr = nullptr;
    QLineEdit* m_TxtAdd = nullptr;
    QPushButton* m_CmdAddText = nullptr;
    QPushButton* m_CmdAddRetVal = nullptr;
    QPushButton* m_CmdAddUoM = nullptr;
    QPushButton* m_CmdCodes = nullptr;
    QPushButton* m_CmdClear = nullptr;
    QComboBox* m_CmbNames = nullptr;
    QPushButton* m_Cmdaddtolist = nullptr;
    QPushButton* m_CmdRemove = nullptr;
};

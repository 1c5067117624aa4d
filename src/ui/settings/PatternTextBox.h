// The read-only pattern text of the return pattern editor: the user cannot type into it,
// and its caret and selection move by whole tokens, so that a tag such as "<RetVal>" is
// always selected, replaced and deleted as one unit.
#pragma once

#include "ui/settings/TokenTable.h"

#include <QLineEdit>

class PatternTextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit PatternTextBox(QWidget* parent = nullptr);

    const TokenTable& tokens() const { return m_tokens; }

    // What a release of the mouse button does to the selection: both ends move outwards
    // to token boundaries.
    void snapSelectionToTokens();
    // Where the caret goes for Left/Up (`forward` false) and Right/Down (true).
    void stepByToken(bool forward);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // The buttons beside the box take the focus when clicked; the selection and the caret
    // they act on stay as the user left them.
    void focusOutEvent(QFocusEvent* e) override;
    // A read-only line edit draws no caret; this box does, as the insertion point of the
    // buttons.
    void paintEvent(QPaintEvent* e) override;

private:
    void rebuild();

    TokenTable m_tokens;
};

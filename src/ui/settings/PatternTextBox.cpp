// The token-wise caret and selection of the pattern text.
#include "ui/settings/PatternTextBox.h"

#include "core/ErrorReport.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

// Keeps the caret and selection of a read-only line edit on token boundaries. A change of text
// rebuilds m_tokens, and the mouse and arrow key handlers look up positions in that table to move
// the selection ends or the caret. The focus and paint handlers wrap QLineEdit's own, restoring or
// drawing what the base class would drop or leave out.
PatternTextBox::PatternTextBox(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    // A stored pattern may be longer than the editor lets one grow; it is shown whole.
    setMaxLength(32767);
    // textChanged also fires for setText, so the table follows changes made by the program; with
    // signals blocked it would go stale.
    connect(this, &QLineEdit::textChanged, this, [this] { rebuild(); });
}

void PatternTextBox::rebuild() {
    m_tokens.build(text());
    setToolTip(text());
}

// In "a<RetVal>b" the ends are 0, 1, 9 and 10: a selection from 3 to 6 becomes 1 to 9. A plain
// click is an empty range, so at 5 both ends part and the whole tag is selected, while at 1 the
// caret stays.
void PatternTextBox::snapSelectionToTokens() {
    int start = hasSelectedText() ? selectionStart() : cursorPosition();
    int end = start + static_cast<int>(selectedText().size());
    const int k = m_tokens.TokenIndexAt(start);
    if (m_tokens.TokenEnds(k - 1) != start && k >= 1) {
        start = m_tokens.TokenEnds(k - 1);
    }
    const int j = m_tokens.TokenIndexAt(end);
    if (j >= 1 && m_tokens.TokenEnds(j - 1) != end && m_tokens.TokenEnds(j) != TokenTable::kEnd) {
        end = m_tokens.TokenEnds(j);
    }
    if (end == start) {
        setCursorPosition(start);
    } else {
        setSelection(start, end - start);
    }
}

void PatternTextBox::stepByToken(bool forward) {
    const int length = static_cast<int>(text().size());
    if (hasSelectedText()) {
        const int start = selectionStart();
        const int end = start + static_cast<int>(selectedText().size());
        setCursorPosition(forward ? end : start);
        return;
    }
    const int caret = cursorPosition();
    const int k = m_tokens.TokenIndexAt(caret);
    int target = caret;
    if (forward) {
        const int end = m_tokens.TokenEnds(k);
        target = end == TokenTable::kEnd ? caret : end;
    } else if (k >= 2) {
        // With the caret on a boundary, k is the token right of it, so k - 2 gives the start of
        // the token left of it: in "a<RetVal>b" from 9, k is 3 and the target is 1.
        target = m_tokens.TokenEnds(k - 2);
    } else {
        target = 0; // inside or after the first token: its start
    }
    setCursorPosition(qBound(0, target, length));
}

void PatternTextBox::mouseReleaseEvent(QMouseEvent* e) {
    QLineEdit::mouseReleaseEvent(e);
    ignoringFailures([this] { snapSelectionToTokens(); });
}

void PatternTextBox::keyPressEvent(QKeyEvent* e) {
    // Shift is not looked at: an arrow always drops the selection and steps by a token.
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        stepByToken(false);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        stepByToken(true);
        return;
    case Qt::Key_Home:
        setCursorPosition(0);
        return;
    case Qt::Key_End:
        setCursorPosition(static_cast<int>(text().size()));
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(e);
}

void PatternTextBox::focusOutEvent(QFocusEvent* e) {
    const int caret = cursorPosition();
    const int start = hasSelectedText() ? selectionStart() : -1;
    const auto length = static_cast<int>(selectedText().size());
    // The base handler can deselect, so caret and selection are read before it and set again after
    // it.
    QLineEdit::focusOutEvent(e);
    if (start < 0) {
        setCursorPosition(caret);
    } else if (caret == start) {
        // Selected leftwards: the caret stays at the selection's start.
        setSelection(start + length, -length);
    } else {
        setSelection(start, length);
    }
}

void PatternTextBox::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    if (!hasFocus() || hasSelectedText()) {
        return;
    }
    const QRect r = cursorRect();
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    const int x = r.center().x();
    painter.drawLine(x, r.top(), x, r.bottom());
}

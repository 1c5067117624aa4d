// The token boundaries of a return pattern in display syntax, so that the pattern editor
// moves its caret and selection by whole tokens ("<RetVal>", "<<", "x").
#pragma once

#include <QString>

#include <vector>

class TokenTable {
public:
    static constexpr int kEnd = -1; // the entry after the last token

    TokenTable() { clear(); }

    // The table of an empty text: 0, -1.
    void clear();
    // Rebuilds the table for the text. The table grows with the text, so a text of any
    // length (a stored pattern may be longer than the editor lets one grow) fits.
    void build(const QString& text);

    // Entry k: 0 for k = 0, the end of token k after it, kEnd after the last token.
    // Out-of-range entries read as kEnd.
    int TokenEnds(int k) const;
    // The smallest k whose entry is greater than the position or is the terminator: the
    // token that holds the position or starts at it.
    int TokenIndexAt(int position) const;

    const std::vector<int>& entries() const { return m_ends; }

private:
    std::vector<int> m_ends;
};

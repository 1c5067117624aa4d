// Splitting a display pattern into tokens.
#include "ui/settings/TokenTable.h"

namespace {

// Length of the token that starts at `pos`.
qsizetype tokenLength(const QString& text, qsizetype pos) {
    const QChar c = text.at(pos);
    const bool hasNext = pos + 1 < text.size();
    // Tested before the tag case, or "<<" would be read as the start of a tag.
    if ((c == u'<' || c == u'>') && hasNext && text.at(pos + 1) == c) {
        return 2; // an escaped bracket
    }
    if (c == u'<') {
        const qsizetype close = text.indexOf(u'>', pos + 1);
        // "<Ret>" at 0 closes at 4, giving 5; an unclosed "<" takes the rest of the text.
        return close < 0 ? text.size() - pos : close - pos + 1;
    }
    return 1;
}

} // namespace

void TokenTable::clear() {
    m_ends.assign({0, kEnd});
}

// "a<Ret>" gives 0, 1, 6, kEnd, so index k holds the end of the k-th token and index 0 the text's
// start.
void TokenTable::build(const QString& text) {
    m_ends.clear();
    m_ends.push_back(0);
    qsizetype pos = 0;
    while (pos < text.size()) {
        pos += tokenLength(text, pos);
        m_ends.push_back(static_cast<int>(pos));
    }
    m_ends.push_back(kEnd);
}

int TokenTable::TokenEnds(int k) const {
    if (k < 0 || k >= static_cast<int>(m_ends.size())) {
        return kEnd;
    }
    return m_ends[static_cast<std::size_t>(k)];
}

int TokenTable::TokenIndexAt(int position) const {
    for (std::size_t k = 0; k < m_ends.size(); ++k) {
        // An end equal to the position is passed over: in the table of "a<Ret>", 1 gives index 2,
        // and 6 gives 3, the kEnd entry.
        if (m_ends[k] == kEnd || m_ends[k] > position) {
            return static_cast<int>(k);
        }
    }
    return static_cast<int>(m_ends.size()) - 1;
}

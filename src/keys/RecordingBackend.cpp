// Recording of typed actions for tests.
#include "keys/RecordingBackend.h"

#include "keys/KeysError.h"

// Appends each batch of actions to one growing list, or throws once if a failure was armed; a
// failed call still counts in m_calls.
void RecordingBackend::type(const KeyActions& actions) {
    ++m_calls;
    if (m_failure) {
        // Copied first, because reset() destroys the stored string.
        const std::string message = *m_failure;
        m_failure.reset();
        throw KeysError(message);
    }
    m_actions.insert(m_actions.end(), actions.begin(), actions.end());
}

std::u32string RecordingBackend::typedCharacters() const {
    std::u32string out;
    for (const auto& a : m_actions) {
        if (a.kind == KeyAction::Kind::Char) {
            out += a.ch;
        }
    }
    return out;
}

void RecordingBackend::clear() {
    m_actions.clear();
    m_calls = 0;
    m_failure.reset();
}

// The one failure of the keystroke facility: a keystroke string that cannot be parsed, or a
// backend that cannot type. The message is in the program's words and ready to show.
#pragma once

#include <stdexcept>
#include <string>

class KeysError : public std::runtime_error {
public:
    // position: 1-based character position in the keystroke string, 0 when the failure is
    // not tied to one place in it.
    explicit KeysError(const std::string& message, int position = 0)
        : std::runtime_error(message), m_position(position) {}

    int position() const noexcept { return m_position; }

private:
    int m_position;
};

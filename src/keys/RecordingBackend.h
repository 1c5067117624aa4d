// A backend that types nothing and remembers every action it was given, in order, so tests
// can assert the exact sequence (modifiers, repeats, named keys) a keystroke string produces.
#pragma once

#include "keys/KeyBackend.h"

#include <optional>
#include <string>

class RecordingBackend final : public KeyBackend {
public:
    void type(const KeyActions& actions) override;
    std::string name() const override { return "recording"; }

    // Everything typed so far, and the same as describeActions() text.
    const KeyActions& actions() const { return m_actions; }
    std::string text() const { return describeActions(m_actions); }
    // The characters typed so far, named keys and modifiers left out.
    std::u32string typedCharacters() const;
    int calls() const { return m_calls; }
    void clear();

    // The next call to type() throws KeysError(message) and records nothing: lets callers
    // test their handling of a backend failure.
    void failNextWith(std::string message) { m_failure = std::move(message); }

private:
    KeyActions m_actions;
    int m_calls = 0;
    std::optional<std::string> m_failure;
};

// The strings every keystroke backend must type exactly, into an X window on each of the
// layouts and into a native Wayland window.
#include "KeysSession.h"

#include <functional>
#include <ostream>
#include <vector>

namespace {

struct SessionKind {
    const char* name;
    std::function<std::unique_ptr<KeysSession>()> make;
    // Strings tried in this session besides the shared ones.
    std::vector<Case> moreCases;
};

void PrintTo(const SessionKind& kind, std::ostream* os) {
    *os << kind.name;
}

class KeysInSession : public KeysFixture, public ::testing::WithParamInterface<SessionKind> {
protected:
    void SetUp() override { open(GetParam().make()); }
};

TEST_P(KeysInSession, EveryCharacterArrivesExactly) {
    std::vector<Case> cases = characterCases();
    cases.insert(cases.end(), GetParam().moreCases.begin(), GetParam().moreCases.end());
    for (const Case& c : cases) {
        EXPECT_EQ(typed(c.keys), c.expected) << "keys: " << c.keys.toStdString();
    }
    EXPECT_EQ(pending(), QByteArray()) << "more than the strings arrived";
}

std::function<std::unique_ptr<KeysSession>()> x11(const char* layout) {
    return [layout] { return std::make_unique<X11Session>(QString::fromLatin1(layout)); };
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, KeysInSession,
    ::testing::Values(SessionKind{"X11_us", x11("us"), {}}, SessionKind{"X11_de", x11("de"), {}},
                      SessionKind{"X11_fr", x11("fr"), {}},
                      SessionKind{"Wayland",
                                  [] { return std::make_unique<WaylandSession>(); },
                                  {{"abc Привет xyz+(ж)", "abc Привет xyzЖ"},
                                   {"hello world", "hello world"}}}),
    [](const ::testing::TestParamInfo<SessionKind>& param) {
        return std::string(param.param.name);
    });

} // namespace

// Keystrokes into a real X window: each test starts its own Xvfb with a keyboard layout and
// an xterm that records every byte it receives (KeysSession.h), runs orvane-sendkeys (the
// user-facing check) or the X11 backend directly, and compares exactly what arrived. Every
// string is followed by F12, whose escape sequence marks the end of what it typed. The
// cases every session shares are in KeysInEverySessionTest.cpp.
#include "KeysSession.h"
#include "TestKeyboard.h"
#include "keys/KeysError.h"
#include "keys/KeystrokeParser.h"
#include "keys/Utf8.h"
#include "keys/X11Backend.h"
#include "keys/x11/SpareKeyPool.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include <X11/keysym.h>

namespace {

class KeysEndToEnd : public KeysFixture {
protected:
    // Starts the X server with `layout` and the target window; false (with a test failure)
    // when that is impossible.
    bool start(const QString& layout, const QString& variant = {}) {
        auto session = std::make_unique<X11Session>(layout, variant);
        m_x11 = session.get();
        open(std::move(session));
        return isOpen();
    }
    XvfbServer& x() { return m_x11->x(); }
    TargetWindow& target() { return m_x11->target(); }

private:
    X11Session* m_x11 = nullptr;
};

TEST_F(KeysEndToEnd, MalformedStringTypesNothingAndSaysWhy) {
    ASSERT_TRUE(start(QStringLiteral("us")));
    const std::pair<QByteArray, QByteArray> bad[] = {
        {"abc{", "\"{\" at position 4 is never closed."},
        {"ab}c", "\"}\" at position 3 has no matching \"{\""},
        {"(ab", "\"(\" at position 1 is never closed."},
        {"ab)", "\")\" at position 3 has no matching \"(\"."},
        {"ab{FOO}", "Unknown key name \"{FOO}\" at position 3."},
        {"{RetVal}~", "placeholder that was not filled in"},
        {"{TAB x}", "is not a number"},
        {"{a 20000}", "is too large (at most 10000)"},
        {"abc+", "Shift (+) at position 4 is not followed by a key or a group."},
    };
    for (const auto& [keys, message] : bad) {
        const ToolRun run = sendKeys(keys);
        EXPECT_EQ(run.exitCode, 2) << keys.toStdString();
        EXPECT_TRUE(run.err.contains(message))
            << keys.toStdString() << ": " << run.err.toStdString();
    }
    EXPECT_EQ(typed(""), QByteArray()) << "a malformed string typed something";
}

TEST_F(KeysEndToEnd, NamedKeysAndModifiersArriveAsTheTerminalSeesThem) {
    ASSERT_TRUE(start(QStringLiteral("us")));
    const Case cases[] = {
        {"^a^(ac)", "\x01\x01\x03"},
        {"%x", "\x1bx"},
        {"{ESC}{BS}{DEL}", "\x1b\x7f\x1b[3~"},
        {"{UP}{HOME}{INS}{PGDN}", "\x1b[A\x1b[H\x1b[2~\x1b[6~"},
        {"{F1}{F13}", "\x1bOP\x1b[25~"},
        {"+{TAB}", "\x1b[Z"},
        {"{ADD}", "+"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typed(c.keys), c.expected) << "keys: " << c.keys.toStdString();
    }
}

TEST_F(KeysEndToEnd, CapsLockAndKeysTheUserHoldsDoNotChangeWhatArrives) {
    ASSERT_TRUE(start(QStringLiteral("de")));
    TestKeyboard keyboard(x().display());
    ASSERT_TRUE(keyboard.isOpen());

    keyboard.setCapsLock(true);
    EXPECT_EQ(typed("aB1ä€@{~}"), "aB1ä€@~");
    EXPECT_TRUE(keyboard.capsLock()) << "Caps Lock was not restored";
    EXPECT_EQ(typed("{CAPSLOCK}x"), "x"); // a Caps Lock the string asks for is kept
    EXPECT_FALSE(keyboard.capsLock());

    // The user holds Shift, then AltGr: neither reaches the typed text.
    ASSERT_TRUE(keyboard.holdKey(XK_Shift_L, true));
    EXPECT_EQ(typed("ab1"), "ab1");
    ASSERT_TRUE(keyboard.holdKey(XK_ISO_Level3_Shift, true));
    EXPECT_EQ(typed("qe"), "qe");
    EXPECT_EQ(keyboard.effectiveModifiers(), 0U) << "held modifiers were left pressed";
}

TEST_F(KeysEndToEnd, CharactersOfAnotherGroupAreTypedAndTheGroupRestored) {
    ASSERT_TRUE(start(QStringLiteral("us,ru")));
    TestKeyboard keyboard(x().display());
    ASSERT_TRUE(keyboard.isOpen());
    EXPECT_EQ(typed("abc Привет xyz+(ж)"), "abc Привет xyzЖ");
    EXPECT_EQ(keyboard.lockedGroup(), 0);
    keyboard.lockGroup(1);
    EXPECT_EQ(typed("Привет abc"), "Привет abc");
    EXPECT_EQ(keyboard.lockedGroup(), 1);
}

TEST_F(KeysEndToEnd, NoFocusedWindowTypesNothingAndSaysSo) {
    ASSERT_TRUE(start(QStringLiteral("us")));
    TestKeyboard keyboard(x().display());
    ASSERT_TRUE(keyboard.isOpen());
    keyboard.focusNothing();
    const ToolRun run = sendKeys("abc");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains("No window has the keyboard focus: nothing was typed."))
        << run.err.toStdString();
    QString error;
    ASSERT_TRUE(target().focus(&error)) << error.toStdString();
    EXPECT_EQ(typed(""), QByteArray());
}

TEST_F(KeysEndToEnd, OneBackendServesManyCallsAndFollowsLayoutChanges) {
    ASSERT_TRUE(start(QStringLiteral("us")));
    auto backend = std::make_unique<X11Backend>(x().display().toStdString());
    auto type = [&](const char* keys) {
        backend->typeUtf8(std::string(keys) + kEndKey);
        return arrived(keys);
    };
    EXPECT_EQ(type("yz@"), "yz@");
    EXPECT_EQ(backend->layoutReads(), 1);

    QString error;
    ASSERT_TRUE(x().setLayout(QStringLiteral("de"), {}, &error)) << error.toStdString();
    EXPECT_EQ(type("yz@ö"), "yz@ö");
    EXPECT_EQ(backend->layoutReads(), 2);
    EXPECT_EQ(type("€"), "€"); // € is on this layout (AltGr+E): no binding
    EXPECT_EQ(type("Ω"), "Ω"); // AltGr+Shift+Q
    EXPECT_EQ(type("ж"), "ж"); // bound to a spare keycode: the keymap changes once
    const int reads = backend->layoutReads();
    EXPECT_EQ(type("жж"), "жж");
    EXPECT_EQ(type("ж"), "ж");
    EXPECT_LE(backend->layoutReads(), reads + 1) << "the layout is read again on every call";

    // Restored when the backend goes: no keycode keeps a binding of ours.
    TestKeyboard keyboard(x().display());
    const int emptyWhileBound = keyboard.emptyKeycodes();
    backend.reset();
    EXPECT_EQ(keyboard.emptyKeycodes(), emptyWhileBound + 1);
}

// Spare keycodes on the caller's thread: a string that would have to wait for one longer
// than SpareKeyPool::kMaxRebindWait is refused before anything is typed; a shorter rest of
// the grace is waited out and the keycodes are bound anew.
TEST_F(KeysEndToEnd, SpareKeycodesAreNeverWaitedForLongerThanTheLimit) {
    ASSERT_TRUE(start(QStringLiteral("us")));
    TestKeyboard keyboard(x().display());
    const int spares = keyboard.emptyKeycodes();
    ASSERT_GT(spares, 0);
    // `count` CJK characters from `first` on: none of them is on the layout.
    const auto missing = [](char32_t first, int count) {
        std::u32string text;
        for (char32_t c = first; c < first + static_cast<char32_t>(count); ++c) {
            text += c;
        }
        return text;
    };
    const auto failureOf = [](X11Backend& b, const std::u32string& text) -> std::string {
        try {
            b.typeUtf8(encodeUtf8(text));
        } catch (const KeysError& e) {
            return e.what();
        }
        return "(typed)";
    };
    const auto typedText = [&](const char* what) {
        return decodeUtf8(arrived(what).toStdString());
    };
    {
        X11Backend backend(x().display().toStdString());

        // More distinct missing characters than spare keycodes in one string.
        const std::string tooMany = failureOf(backend, missing(0x4E00, spares + 1));
        EXPECT_NE(tooMany.find("the string needs more characters that the layout lacks than "
                               "there are free key codes (" +
                               std::to_string(spares) + ")"),
                  std::string::npos)
            << tooMany;
        backend.typeUtf8(kEndKey);
        EXPECT_EQ(arrived("a refused string"), QByteArray()) << "a refused string typed something";
        EXPECT_EQ(keyboard.emptyKeycodes(), spares) << "a refused string bound a keycode";

        // As many as there are spare keycodes: every one bound once.
        const std::u32string all = missing(0x4E00, spares);
        backend.typeUtf8(encodeUtf8(all) + kEndKey);
        const auto typedAt = SpareKeyPool::Clock::now();
        // At once, other missing characters would need a keycode typed a moment ago.
        const std::u32string more = missing(0x4E00 + static_cast<char32_t>(spares), 3);
        const std::string tooSoon = failureOf(backend, more);
        EXPECT_EQ(typedText("every spare keycode"), all);
        EXPECT_NE(tooSoon.find("yet: every free key code"), std::string::npos) << tooSoon;
        EXPECT_EQ(keyboard.emptyKeycodes(), 0);

        // When the rest of the grace is within the limit, the call waits for it and binds
        // the keycodes anew.
        std::this_thread::sleep_until(typedAt + SpareKeyPool::kRebindGrace -
                                      SpareKeyPool::kMaxRebindWait / 2);
        backend.typeUtf8(encodeUtf8(more) + kEndKey);
        EXPECT_EQ(typedText("characters bound anew"), more);
    }
    EXPECT_EQ(keyboard.emptyKeycodes(), spares) << "bindings were left behind";
}

TEST(KeysWithoutDisplay, TheToolSaysWhyNothingCanBeTyped) {
    struct Session {
        const char* display;
        const char* wayland;
        const char* message;
    };
    const Session sessions[] = {
        {nullptr, nullptr, "No X display is set (DISPLAY is empty)"},
        {nullptr, "wayland-0", "This is a Wayland session without an X server (XWayland)"},
        {":99999", nullptr, "Cannot connect to the X display \":99999\""},
    };
    for (const Session& s : sessions) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XDG_SESSION_TYPE"));
        if (s.display != nullptr) {
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(s.display));
        }
        if (s.wayland != nullptr) {
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(s.wayland));
        }
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(sendKeysProgram(), {QStringLiteral("abc")});
        ASSERT_TRUE(tool.waitForFinished(30000));
        EXPECT_EQ(tool.exitCode(), 3);
        const QByteArray err = tool.readAllStandardError();
        EXPECT_TRUE(err.contains(s.message)) << err.toStdString();
    }
}

TEST(KeysWithoutDisplay, TheToolPrintsTheKeysAndRefusesBadArguments) {
    QProcess tool;
    tool.start(sendKeysProgram(), {QStringLiteral("--print"), QStringLiteral("+(ab){TAB 2}€~")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(tool.readAllStandardOutput(), "<Shift>ab</Shift>{TAB}{TAB}€{ENTER}\n");

    const QStringList badArguments[] = {
        {},
        {QStringLiteral("--delay-ms"), QStringLiteral("x"), QStringLiteral("a")},
        {QStringLiteral("--bogus"), QStringLiteral("a")},
        {QStringLiteral("a"), QStringLiteral("b")},
    };
    for (const QStringList& args : badArguments) {
        QProcess bad;
        bad.start(sendKeysProgram(), args);
        ASSERT_TRUE(bad.waitForFinished(30000));
        EXPECT_EQ(bad.exitCode(), 2) << args.join(u' ').toStdString();
    }
}

} // namespace

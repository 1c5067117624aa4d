// Keystrokes into a native Wayland window: each test starts its own headless sway and a
// window that records every key it receives (KeysSession.h), runs orvane-sendkeys or the
// Wayland backend directly, and compares exactly what arrived. Every string is followed by
// F12, which the window writes as "{F12}", marking the end of what it typed. The cases
// every session shares are in KeysInEverySessionTest.cpp.
#include "KeysSession.h"
#include "PortableProgram.h"
#include "PtyPair.h"
#include "keys/KeysError.h"
#include "keys/WaylandBackend.h"
#include "store/Database.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

class WaylandKeys : public KeysFixture {
protected:
    void SetUp() override {
        auto session = std::make_unique<WaylandSession>();
        m_wayland = session.get();
        open(std::move(session));
    }
    SwayServer& sway() { return m_wayland->sway(); }
    WaylandTargetWindow& target() { return m_wayland->target(); }
    WaylandBackend& ownKeyboard() { return m_wayland->ownKeyboard(); }

private:
    WaylandSession* m_wayland = nullptr;
};

TEST_F(WaylandKeys, NamedKeysAndModifiersArriveAsTheWindowSeesThem) {
    const Case cases[] = {
        {"^a^(ac)", "\x01\x01\x03"},
        {"%x%(+y)", "\x1bx\x1bY"},
        {"{ESC}{BS}{DEL}", "\x1b\b\x7f"},
        {"{UP}{HOME}{INS}{PGDN}{LEFT 2}", "{Up}{Home}{Insert}{Next}{Left}{Left}"},
        {"{F1}{F13}", "{F1}{F13}"},
        {"+{TAB}", "{ISO_Left_Tab}"},
        {"{ADD}{SUBTRACT}", "+-"},
        {"+^{END}x", "{End}x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typed(c.keys), c.expected) << "keys: " << c.keys.toStdString();
    }
}

TEST_F(WaylandKeys, OneBackendServesManyCallsAndKeymapsAreSentOnlyWhenTheyChange) {
    WaylandBackend backend(sway().socketPath().toStdString());
    auto type = [&](const char* keys) {
        backend.typeUtf8(std::string(keys) + kEndKey);
        return arrived(keys);
    };
    EXPECT_EQ(type("yz@"), "yz@");
    EXPECT_EQ(backend.keymapUploads(), 1);
    EXPECT_EQ(type("zy@"), "zy@");
    EXPECT_EQ(backend.keymapUploads(), 1) << "the same keymap was sent again";
    EXPECT_EQ(type("€ж"), "€ж");
    EXPECT_EQ(backend.keymapUploads(), 2);
    // Typing on the test's own keyboard in between switches the compositor to its keymap;
    // ours still applies to our keys.
    ownKeyboard().typeUtf8(std::string("q") + kEndKey);
    EXPECT_EQ(arrived("the other keyboard"), "q");
    EXPECT_EQ(type("€ж"), "€ж");
}

// More distinct characters than one keymap has key codes for: the string is typed in parts,
// each on its own keymap, with a Shift held across the parts.
TEST_F(WaylandKeys, StringsWithManyDistinctCharactersArriveWhole) {
    std::u32string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        text += c;
    }
    std::u32string cyrillic;
    for (char32_t c = 0x430; c < 0x430 + 32; ++c) {
        cyrillic += c;
    }
    std::u32string upper;
    for (char32_t c = 0x410; c < 0x410 + 32; ++c) {
        upper += c;
    }
    WaylandBackend backend(sway().socketPath().toStdString());
    const std::u32string keys = U"+(" + cyrillic + text + cyrillic + U")a";
    backend.typeKeys(keys + U"{F12}");
    const QByteArray expected = QByteArray::fromStdString(encodeUtf8(upper + text + upper + U"a"));
    const QByteArray got = arrived("many characters");
    EXPECT_EQ(got, expected) << "arrived:  " << got.toStdString()
                             << "\nexpected: " << expected.toStdString();
    EXPECT_GE(backend.keymapUploads(), 2);
}

TEST_F(WaylandKeys, ACompositorThatGoesAwayWhileTypingIsReportedAndTheNextCallTriesAnew) {
    WaylandBackend backend(sway().socketPath().toStdString());
    std::string failure;
    std::atomic<bool> done{false};
    std::thread typing([&] {
        try {
            backend.typeKeys(U"{a 10000}{b 10000}{c 10000}{d 10000}{e 10000}{f 10000}");
        } catch (const KeysError& e) {
            failure = e.what();
        }
        done = true;
    });
    // Once keys arrive, the compositor ends.
    while (target().pending().isEmpty() && !done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    target().stop();
    sway().stop();
    typing.join();
    EXPECT_NE(failure.find("Typing stopped: "), std::string::npos) << failure;
    EXPECT_NE(failure.find(" of 60000 key presses."), std::string::npos) << failure;

    // No compositor now: the next call says so and types nothing.
    try {
        backend.typeUtf8("abc");
        ADD_FAILURE() << "typed without a compositor";
    } catch (const KeysError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot connect to the Wayland compositor"),
                  std::string::npos)
            << e.what();
    }
}

// A compositor that stops answering does not hang the caller: the call gives up with a
// message, and once the compositor answers again the next call types on a new connection.
TEST_F(WaylandKeys, ACompositorThatHangsIsGivenUpOnAndTheNextCallTypes) {
    WaylandBackend backend(sway().socketPath().toStdString());
    EXPECT_EQ((backend.typeUtf8(std::string("x") + kEndKey), arrived("x")), "x");
    const auto pid = static_cast<pid_t>(sway().processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    std::string failure;
    try {
        backend.typeUtf8("€");
    } catch (const KeysError& e) {
        failure = e.what();
    }
    ::kill(pid, SIGCONT);
    EXPECT_NE(failure.find("Typing stopped: the compositor did not answer for 5 seconds"),
              std::string::npos)
        << failure;
    backend.typeUtf8(kEndKey);
    // The call gave up waiting for its keymap, before any key of the string.
    EXPECT_EQ(arrived("the end key after the hang"), QByteArray());
}

TEST_F(WaylandKeys, TheToolSaysWhichBackendTypesAndWhy) {
    QByteArray out;
    QByteArray err;
    ASSERT_EQ(sway().run(sendKeysProgram(), {QStringLiteral("--which")}, &out, &err), 0)
        << err.toStdString();
    EXPECT_TRUE(out.startsWith("Wayland virtual keyboard on " + sway().socketPath().toUtf8()))
        << out.toStdString();
    EXPECT_TRUE(out.contains("compositor offers a virtual keyboard")) << out.toStdString();

    // Forced backends that cannot serve here say why and type nothing.
    const std::pair<QStringList, QByteArray> forced[] = {
        {{QStringLiteral("--backend"), QStringLiteral("portal")}, "desktop portal"},
        {{QStringLiteral("--backend"), QStringLiteral("x11")}, "without an X server (XWayland)"},
    };
    for (const auto& [options, message] : forced) {
        const ToolRun run = sendKeys("abc", options);
        EXPECT_EQ(run.exitCode, 3) << options.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(message)) << run.err.toStdString();
    }
    EXPECT_EQ(typed("ok"), "ok") << "a refused backend typed something";
}

// The real program under the compositor: a scan from a pseudo-terminal is looked up and
// typed into the native Wayland window, and acknowledged.
TEST_F(WaylandKeys, TheProgramTypesScansIntoANativeWaylandWindow) {
    PortableProgram portable;
    QString error;
    ASSERT_TRUE(portable.prepare(&error)) << error.toStdString();
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
    QFile ini(portable.filePath(QStringLiteral("transltr.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("COM7=%1\r\n").arg(pty.slavePath()).toUtf8());
    ini.close();
    {
        Database db = Database::open(portable.databasePath());
        db.execute(
            QStringLiteral("UPDATE tblSettings SET autostart = -1, ComPort = '7', ACK = -1"));
        db.execute(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, "
                                  "Unit) VALUES ('111', 'Grüße-€ Ж+1', 'A widget', 2)"));
        db.close();
    }
    // The program's own windows need no compositor here; its keystrokes do.
    QProcess& program = *portable.start(sway().environment(), QProcess::ForwardedChannels,
                                        QStringLiteral("offscreen"));
    ASSERT_EQ(program.state(), QProcess::Running);

    // Scans go to the port once the program has opened it (it starts scanning when loaded).
    const auto portOpen = [&] { return PortableProgram::holdsDevice(program, pty.slavePath()); };
    for (int i = 0; i < 3000 && !portOpen() && program.state() == QProcess::Running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(portOpen()) << "the program never opened the scanner's port";

    struct Scan {
        QByteArray scanned;
        QByteArray typed;
    };
    // Found in the table: the return value; not found: the scan as it came.
    const Scan scans[] = {{"111", "Grüße-€ Ж+1"}, {"ABC-123", "ABC-123"}, {"111", "Grüße-€ Ж+1"}};
    for (const Scan& s : scans) {
        SCOPED_TRACE(s.scanned.toStdString());
        ASSERT_TRUE(pty.write(s.scanned + "\r\n"));
        bool timedOut = false;
        const QByteArray typed = target().takeUntil("\r", &timedOut, 30000);
        EXPECT_FALSE(timedOut) << "nothing typed; pending: " << target().pending().toStdString();
        EXPECT_EQ(typed, s.typed);
        EXPECT_EQ(pty.read(1, 5000), QByteArray("\x06"));
    }
    EXPECT_EQ(program.state(), QProcess::Running);
}

} // namespace

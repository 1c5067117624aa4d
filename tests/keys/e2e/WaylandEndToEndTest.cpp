// Keystrokes into a native Wayland window: each test starts its own headless sway
// (tests/support/SwayServer) and a window that records every key it receives
// (WaylandTargetWindow), runs orvane-sendkeys or the Wayland backend directly, and compares
// exactly what arrived. Every string is followed by F12, which the window writes as "{F12}",
// marking the end of what it typed. A virtual keyboard of the test's own stays open
// throughout, as a user's own keyboard would be.
#include "KeyTestStrings.h"
#include "PtyPair.h"
#include "SwayServer.h"
#include "WaylandTargetWindow.h"
#include "keys/KeysError.h"
#include "keys/WaylandBackend.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

const QByteArray kEndMarker = "{F12}";
const char* const kEndKey = "{F12}";

QString sendKeysProgram() {
    return QStringLiteral(ORVANE_BIN_DIR "/orvane-sendkeys");
}

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class WaylandKeys : public ::testing::Test {
protected:
    SwayServer m_server;
    std::unique_ptr<WaylandBackend> m_ownKeyboard;
    std::unique_ptr<WaylandTargetWindow> m_target;

    // sway cannot run everywhere (no such program, no unprivileged user): the tests say why
    // and skip, except in CI, where they must run.
    void SetUp() override {
        const bool ci = qEnvironmentVariable("CI") == QStringLiteral("true");
        QString error;
        if (!m_server.start(&error)) {
            if (ci) {
                FAIL() << error.toStdString();
            }
            GTEST_SKIP() << "sway cannot run here: " << error.toStdString();
        }
        m_ownKeyboard = std::make_unique<WaylandBackend>(m_server.socketPath().toStdString());
        m_target = std::make_unique<WaylandTargetWindow>(m_server);
        ASSERT_TRUE(m_target->start(&error)) << error.toStdString();
    }

    ToolRun sendKeys(const QByteArray& keys, const QStringList& options = {}) {
        ToolRun run;
        run.exitCode =
            m_server.run(sendKeysProgram(),
                         QStringList(options) << QStringLiteral("--") << QString::fromUtf8(keys),
                         &run.out, &run.err);
        return run;
    }

    QByteArray typed(const QByteArray& keys) {
        const ToolRun run = sendKeys(keys + kEndKey);
        EXPECT_EQ(run.exitCode, 0) << keys.toStdString() << ": " << run.err.toStdString();
        return arrived(keys);
    }

    QByteArray arrived(const QByteArray& what) {
        bool timedOut = false;
        const QByteArray bytes = m_target->takeUntil(kEndMarker, &timedOut);
        EXPECT_FALSE(timedOut) << "the end marker never arrived after " << what.toStdString()
                               << "; arrived: " << bytes.toStdString()
                               << "; target: " << m_target->messages().toStdString();
        return bytes;
    }
};

TEST_F(WaylandKeys, EveryCharacterArrivesExactly) {
    std::vector<Case> cases = characterCases();
    cases.push_back({"abc Привет xyz+(ж)", "abc Привет xyzЖ"});
    cases.push_back({"hello world", "hello world"});
    for (const Case& c : cases) {
        EXPECT_EQ(typed(c.keys), c.expected) << "keys: " << c.keys.toStdString();
    }
    EXPECT_EQ(m_target->pending(), QByteArray()) << "more than the strings arrived";
}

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
    WaylandBackend backend(m_server.socketPath().toStdString());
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
    m_ownKeyboard->typeUtf8(std::string("q") + kEndKey);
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
    WaylandBackend backend(m_server.socketPath().toStdString());
    const std::u32string keys = U"+(" + cyrillic + text + cyrillic + U")a";
    backend.typeKeys(keys + U"{F12}");
    const QByteArray expected = QByteArray::fromStdString(encodeUtf8(upper + text + upper + U"a"));
    const QByteArray got = arrived("many characters");
    EXPECT_EQ(got, expected) << "arrived:  " << got.toStdString()
                             << "\nexpected: " << expected.toStdString();
    EXPECT_GE(backend.keymapUploads(), 2);
}

TEST_F(WaylandKeys, ACompositorThatGoesAwayWhileTypingIsReportedAndTheNextCallTriesAnew) {
    WaylandBackend backend(m_server.socketPath().toStdString());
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
    while (m_target->pending().isEmpty() && !done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_target->stop();
    m_server.stop();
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
    WaylandBackend backend(m_server.socketPath().toStdString());
    EXPECT_EQ((backend.typeUtf8(std::string("x") + kEndKey), arrived("x")), "x");
    const auto pid = static_cast<pid_t>(m_server.processId());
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
    ASSERT_EQ(m_server.run(sendKeysProgram(), {QStringLiteral("--which")}, &out, &err), 0)
        << err.toStdString();
    EXPECT_TRUE(out.startsWith("Wayland virtual keyboard on " + m_server.socketPath().toUtf8()))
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
    QTemporaryDir dir;
    QTemporaryDir runtime;
    ASSERT_TRUE(dir.isValid() && runtime.isValid());
    for (const char* name : {"orvane", "dbscan.mdb", "accsys.mdb", "CmdKeys.mdb"}) {
        const QString target = dir.filePath(QLatin1String(name));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_BIN_DIR "/") + QLatin1String(name), target))
            << name;
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
    QFile ini(dir.filePath(QStringLiteral("transltr.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("COM7=%1\r\n").arg(pty.slavePath()).toUtf8());
    ini.close();
    {
        Database db = Database::open(dir.filePath(QStringLiteral("dbscan.mdb")));
        db.execute(
            QStringLiteral("UPDATE tblSettings SET autostart = -1, ComPort = '7', ACK = -1"));
        db.execute(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, "
                                  "Unit) VALUES ('111', 'Grüße-€ Ж+1', 'A widget', 2)"));
        db.close();
    }
    QProcess program;
    QProcessEnvironment env = m_server.environment();
    // The program's own windows need no compositor here; its keystrokes do.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(dir.filePath(QStringLiteral("orvane")), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    // Scans go to the port once the program has opened it (it starts scanning when loaded).
    const auto portOpen = [&] {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(program.processId()));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == pty.slavePath()) {
                return true;
            }
        }
        return false;
    };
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
        const QByteArray typed = m_target->takeUntil("\r", &timedOut, 30000);
        EXPECT_FALSE(timedOut) << "nothing typed; pending: " << m_target->pending().toStdString();
        EXPECT_EQ(typed, s.typed);
        EXPECT_EQ(pty.read(1, 5000), QByteArray("\x06"));
    }
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished(5000);
}

} // namespace

// The desktop-portal backend against a fake portal (FakePortal.h) on a private session bus:
// the call sequence with the keyboard device and the restore token, the keysyms of a
// string, a declined consent, a portal that never answers, and no portal at all.
#include "FakePortal.h"
#include "keys/KeysError.h"
#include "keys/KeystrokeParser.h"
#include "keys/portal/PortalBackend.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

// Gives each test a bus of its own, so the portal and the backend meet at m_address and not on the
// user's session bus. The stored token lives in the fixture and so outlasts a single backend,
// which is how a test can imitate a restart.
class PortalKeys : public ::testing::Test {
protected:
    QProcess m_daemon;
    QString m_address;
    std::string m_storedToken;

    void SetUp() override {
        // With --nofork the daemon stays the direct child that TearDown kills; its address comes
        // on standard output, which QProcess reads.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        const bool ci = qEnvironmentVariable("CI") == QStringLiteral("true");
        if (!m_daemon.waitForStarted(10000)) {
            if (ci) {
                FAIL() << "dbus-daemon could not be started";
            }
            GTEST_SKIP() << "dbus-daemon could not be started (package dbus-daemon)";
        }
        // The address may arrive in pieces, so this waits for a whole line. The wait returns false
        // on a timeout or when the daemon exits, and the check for an empty address below then
        // reports it.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(m_address.isEmpty()) << "dbus-daemon gave no address";
    }

    // Also runs when SetUp skipped or failed, where kill() on a process that is not running does
    // nothing.
    void TearDown() override {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    // The callbacks capture the fixture, so a backend must not outlive it. A bus without a portal
    // makes the construction throw KeysError.
    std::unique_ptr<PortalBackend> backend(int consentTimeoutMs = 30000) {
        PortalBackend::Options options;
        options.busAddress = m_address.toStdString();
        options.consentTimeoutMs = consentTimeoutMs;
        options.loadToken = [this] { return m_storedToken; };
        options.saveToken = [this](const std::string& t) { m_storedToken = t; };
        return std::make_unique<PortalBackend>(options);
    }
};

TEST_F(PortalKeys, ASessionWithTheKeyboardTypesKeysymsAndItsTokenIsKeptForTheNextStart) {
    FakePortal portal(m_address);
    ASSERT_TRUE(portal.listen());
    {
        auto keys = backend();
        keys->typeUtf8("aB€+(c)~");
        // The restore value is empty because m_storedToken is still empty on the first start.
        EXPECT_EQ(portal.calls.join(u'|').toStdString(),
                  "CreateSession|SelectDevices types=1 persist=2 restore=|Start");
        // Each + is a press and each - a release. B goes out as its own keysym 0x42 with no Shift
        // around it, while +(c) sends a real Shift (%2) held around 0x63; %1 is the euro sign and
        // %3 is Return for the ~.
        const QString expected =
            QStringLiteral("0x61+ 0x61- 0x42+ 0x42- 0x%1+ 0x%1- 0x%2+ 0x63+ 0x63- 0x%2- 0x%3+ "
                           "0x%3-")
                .arg(XKB_KEY_EuroSign, 0, 16)
                .arg(XKB_KEY_Shift_L, 0, 16)
                .arg(XKB_KEY_Return, 0, 16);
        EXPECT_EQ(portal.keyText(), expected);
        EXPECT_EQ(m_storedToken, "token-1");

        // The session is kept for the next string: no new consent.
        portal.keys.clear();
        keys->typeUtf8("^x");
        // Only the keys were cleared, so the count stays at the three calls of the first string; a
        // new session would add to it.
        EXPECT_EQ(portal.calls.size(), 3);
        EXPECT_EQ(portal.keyText(),
                  QStringLiteral("0x%1+ 0x78+ 0x78- 0x%1-").arg(XKB_KEY_Control_L, 0, 16));
    }
    // After a restart the stored token comes along, and the new one is kept.
    portal.nextToken = QStringLiteral("token-2");
    portal.calls.clear();
    // A temporary backend stands for the restarted program: it has no session yet and loads
    // token-1 from the fixture.
    backend()->typeUtf8("z");
    EXPECT_EQ(portal.calls.join(u'|').toStdString(),
              "CreateSession|SelectDevices types=1 persist=2 restore=token-1|Start");
    EXPECT_EQ(m_storedToken, "token-2");
}

TEST_F(PortalKeys, ADeclinedOrUnansweredConsentTypesNothingAndSaysWhy) {
    FakePortal portal(m_address);
    ASSERT_TRUE(portal.listen());
    const auto failureOf = [](PortalBackend& b, const char* keys) -> std::string {
        try {
            b.typeUtf8(keys);
        } catch (const KeysError& e) {
            return e.what();
        }
        return "(typed)";
    };
    // The short limit of 300 ms ends the wait for the portal that never answers; the default would
    // hold the test for 30 seconds.
    auto keys = backend(300);
    portal.consent = FakePortal::Consent::Decline;
    EXPECT_NE(failureOf(*keys, "abc").find("was declined): nothing was typed."), std::string::npos);
    portal.consent = FakePortal::Consent::Never;
    const std::string silent = failureOf(*keys, "abc");
    EXPECT_NE(silent.find("The desktop portal did not answer the request to control the keyboard"),
              std::string::npos)
        << silent;
    // Covers both failed calls, since neither the keys nor the token is reset between them.
    EXPECT_TRUE(portal.keys.empty()) << portal.keyText().toStdString();
    EXPECT_TRUE(m_storedToken.empty());

    // Consent given later: the same backend types.
    portal.consent = FakePortal::Consent::Grant;
    keys->typeUtf8("ok");
    EXPECT_EQ(portal.keyText(), QStringLiteral("0x6f+ 0x6f- 0x6b+ 0x6b-"));
}

TEST_F(PortalKeys, NoPortalOnTheBusOrABadStringIsReportedBeforeAnything) {
    try {
        // The bus is running but no FakePortal exists yet, so the constructor itself has to throw.
        backend();
        ADD_FAILURE() << "a backend without a portal";
    } catch (const KeysError& e) {
        EXPECT_NE(std::string(e.what()).find("No desktop portal"), std::string::npos) << e.what();
    }
    FakePortal portal(m_address);
    ASSERT_TRUE(portal.listen());
    auto keys = backend();
    // The valid "a" comes first, so a backend that checked each action only as it typed would
    // already have asked for a session before reaching the null character.
    const KeyActions bad{KeyAction::character(U'a'), KeyAction::character(U'\0')};
    EXPECT_THROW(keys->type(bad), KeysError);
    EXPECT_TRUE(portal.calls.isEmpty()) << "a session was asked for a string that cannot be typed";
}

} // namespace

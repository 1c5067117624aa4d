// What the program does with a server's address before a password could leave the computer:
// a server that is not on this computer is only ever reached over TLS with a checked
// certificate, proven against a fake server on loopback that answers without TLS and asks
// for the password in clear; and an address is shown with every password libpq would read
// in it hidden, whatever characters the password holds.
#include "ExpectAppError.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A listener on 127.0.0.1 that speaks just enough of the PostgreSQL protocol to get a
// password: it declines TLS and GSS encryption ('N'), answers a startup message with
// "send the password in clear", keeps any password message it receives, then hangs up.
class FakeServer {
public:
    FakeServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            ::pipe(m_stop) != 0) {
            ADD_FAILURE() << "cannot listen on loopback: " << std::strerror(errno);
            return;
        }
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeServer() {
        if (m_thread.joinable()) {
            const char byte = 0;
            EXPECT_EQ(::write(m_stop[1], &byte, 1), 1);
            m_thread.join();
        }
        for (const int fd : {m_listen, m_stop[0], m_stop[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return m_port; }
    int connections() const { return m_connections; }
    QByteArray passwords() const {
        const std::lock_guard lock(m_mutex);
        return m_passwords;
    }
    void clear() {
        const std::lock_guard lock(m_mutex);
        m_passwords.clear();
        m_connections = 0;
    }

private:
    // False when the stop pipe was written or the peer went away.
    bool readExactly(int fd, char* out, size_t n) const {
        while (n > 0) {
            pollfd p[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN) != 0) {
                return false;
            }
            const ssize_t got = ::read(fd, out, n);
            if (got <= 0) {
                return false;
            }
            out += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    static quint32 be32(const char* p) {
        quint32 v = 0;
        std::memcpy(&v, p, 4);
        return ntohl(v);
    }

    void serve() {
        for (;;) {
            pollfd p[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN) != 0) {
                return;
            }
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            ++m_connections;
            talk(fd);
            ::close(fd);
        }
    }

    void talk(int fd) {
        // Untyped messages first: TLS and GSS requests (declined), then the startup message.
        for (;;) {
            char head[8];
            if (!readExactly(fd, head, sizeof head)) {
                return;
            }
            const quint32 length = be32(head);
            const quint32 code = be32(head + 4);
            if (length < 8 || length > 10000) {
                return;
            }
            QByteArray rest(static_cast<qsizetype>(length - 8), '\0');
            if (!readExactly(fd, rest.data(), static_cast<size_t>(rest.size()))) {
                return;
            }
            if (code == 80877103 || code == 80877104) { // SSLRequest, GSSENCRequest
                if (::write(fd, "N", 1) != 1) {
                    return;
                }
                continue;
            }
            break; // the startup message
        }
        // AuthenticationCleartextPassword
        const char ask[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
        if (::write(fd, ask, sizeof ask) != static_cast<ssize_t>(sizeof ask)) {
            return;
        }
        char type = 0;
        char lengthBytes[4];
        if (!readExactly(fd, &type, 1) || !readExactly(fd, lengthBytes, 4)) {
            return;
        }
        const quint32 length = be32(lengthBytes);
        if (type != 'p' || length < 4 || length > 10000) {
            return;
        }
        QByteArray body(static_cast<qsizetype>(length - 4), '\0');
        if (readExactly(fd, body.data(), static_cast<size_t>(body.size()))) {
            const std::lock_guard lock(m_mutex);
            m_passwords += body;
        }
    }

    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    QByteArray m_passwords;
    std::thread m_thread;
};

// The environment libpq would otherwise read a host, a TLS mode or a password from.
class ServerAddressTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"PGHOST", "PGHOSTADDR", "PGSSLMODE", "PGSERVICE", "PGPASSWORD"}) {
            if (qEnvironmentVariableIsSet(name)) {
                m_saved.append({name, qgetenv(name)});
                qunsetenv(name);
            }
        }
    }
    void TearDown() override {
        qunsetenv("PGPASSWORD");
        for (const auto& [name, value] : m_saved) {
            qputenv(name, value);
        }
    }
    QList<std::pair<const char*, QByteArray>> m_saved;
};

TEST_F(ServerAddressTest, NoPasswordGoesWithoutTlsToAServerThatIsNotOnThisComputer) {
    FakeServer fake;
    ASSERT_NE(fake.port(), 0);
    const QByteArray password = "Fake-Server-Gets-This";
    qputenv("PGPASSWORD", password);
    const QString port = QString::number(fake.port());
    struct Case {
        const char* what;
        QString address;
        bool local;       // today's behaviour: the fake server asks, and gets, the password
        bool refusedHere; // refused before any connection, naming the sslmode
    };
    // Each address reaches the fake server on loopback through hostaddr, whatever its host.
    const QString remote = QStringLiteral("postgresql://orvane@db.example.com:%1/shop?hostaddr="
                                          "127.0.0.1")
                               .arg(port);
    const Case cases[] = {
        {"a host name", remote, false, false},
        {"a host name, TLS if the server offers it", remote + QStringLiteral("&sslmode=prefer"),
         false, true},
        {"a host name, no TLS", remote + QStringLiteral("&sslmode=disable"), false, true},
        {"a host name, TLS if the server insists", remote + QStringLiteral("&sslmode=allow"), false,
         true},
        {"a host name written with an upper-case scheme",
         QStringLiteral("POSTGRESQL://orvane@db.example.com:%1/shop?hostaddr=127.0.0.1").arg(port),
         false, false},
        {"a local host and a remote one",
         QStringLiteral(
             "postgresql://orvane@localhost:%1,db.example.com:%1/shop?hostaddr=127.0.0.1,"
             "127.0.0.1")
             .arg(port),
         false, false},
        {"the host left out, a numeric address that is not loopback",
         QStringLiteral("postgresql://orvane@:%1/shop?hostaddr=192.0.2.7&sslmode=prefer").arg(port),
         false, true},
        {"localhost",
         QStringLiteral("postgresql://orvane@localhost:%1/shop?hostaddr=127.0.0.1").arg(port), true,
         false},
        {"a loopback address", QStringLiteral("postgresql://orvane@127.0.0.1:%1/shop").arg(port),
         true, false},
        {"a loopback address, no TLS",
         QStringLiteral("postgresql://orvane@127.0.0.1:%1/shop?sslmode=disable").arg(port), true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.clear();
        const AppError e = expectAppError([&] { Database::open(c.address); });
        EXPECT_EQ(e.number, ErrNo::kServerConnection);
        EXPECT_FALSE(e.description.contains(QString::fromUtf8(password)));
        if (c.refusedHere) {
            EXPECT_TRUE(e.description.contains(QStringLiteral("sslmode=")))
                << e.description.toStdString();
            EXPECT_EQ(fake.connections(), 0);
        }
        // The reachability check connects as well: a local server answers it.
        EXPECT_EQ(Database::serverReachable(c.address), c.local);
        if (c.local) {
            EXPECT_TRUE(fake.passwords().contains(password)) << "the fake server must see one";
        } else {
            EXPECT_TRUE(fake.passwords().isEmpty()) << fake.passwords().toStdString();
        }
    }
}

TEST_F(ServerAddressTest, PasswordsAreHiddenAsLibpqReadsThem) {
    struct Case {
        QString address;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("postgresql://clerk:Sup3r Secret@db.example.com/shop"),
         QStringLiteral("postgresql://clerk:***@db.example.com/shop")},
        {QStringLiteral("postgresql://clerk:a\tb:c@db.example.com/shop"),
         QStringLiteral("postgresql://clerk:***@db.example.com/shop")},
        {QStringLiteral("postgres://db.example.com/shop?sslmode=require&password=two words&x"),
         QStringLiteral("postgres://db.example.com/shop?sslmode=require&password=***&x")},
        {QStringLiteral("postgresql://db.example.com/shop?%70assword=a b#c&port=5432"),
         QStringLiteral("postgresql://db.example.com/shop?%70assword=***&port=5432")},
        {QStringLiteral("postgresql://db.example.com/shop?sslpassword=key phrase"),
         QStringLiteral("postgresql://db.example.com/shop?sslpassword=***")},
        // The login ends at the first '@' before any '/', also after a '?'.
        {QStringLiteral("postgresql://u?x:pass word@db.example.com"),
         QStringLiteral("postgresql://u?x:***@db.example.com")},
        // libpq cannot read it (a bad escape): what could be a password is hidden all the same.
        {QStringLiteral("postgresql://clerk:pass word@db.example.com/shop?password=%zz secret"),
         QStringLiteral("postgresql://clerk:***@db.example.com/shop?password=***")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(Database::displayPath(c.address), c.shown);
        // Refused before any connection, shown the same way.
        const AppError e = expectAppError([&] { Database::open(c.address); });
        EXPECT_TRUE(e.description.contains(c.shown)) << e.description.toStdString();
    }
}

} // namespace

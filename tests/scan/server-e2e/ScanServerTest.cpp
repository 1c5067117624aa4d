// Scanning from a shared database on a real PostgreSQL server that goes away: a cluster of
// this test's own (it is stopped and started again), a pseudo-terminal as the scanner and
// a recording keystroke output. A connection the server ends is made again without a word;
// a server that is down types nothing and asks Retry/Cancel, and the waiting scan is typed
// once from the database of the answer.
#include "EventWait.h"
#include "PgServer.h"
#include "PtyPair.h"
#include "TempProgramFolder.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "scan/RecordingKeystrokeOutput.h"
#include "scan/ScanController.h"
#include "store/Database.h"
#include "store/ServerSchema.h"
#include "store/Settings.h"
#include "store/SettingsStore.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace {

const QByteArray kAck("\x06", 1);

// Answers message boxes in order; each answer may first do something (start the server
// again) while the box is up, as the user would before pressing Retry.
class ActingPrompter : public Prompter {
public:
    struct Answer {
        PromptAnswer answer;
        std::function<void()> before;
    };
    ActingPrompter() : m_previous(setPrompter(this)), m_reporter(*this, appSettings()) {}
    ~ActingPrompter() override { setPrompter(m_previous); }
    ActingPrompter(const ActingPrompter&) = delete;
    ActingPrompter& operator=(const ActingPrompter&) = delete;

    void push(PromptAnswer a, std::function<void()> before = {}) {
        m_answers.push_back({a, std::move(before)});
    }
    QStringList texts;
    QStringList titles;
    std::size_t pending() const { return m_answers.size(); }

    PromptAnswer message(const QString& text, const QString& title, PromptIcon,
                         PromptButtons buttons) override {
        texts.append(text);
        titles.append(title);
        EXPECT_EQ(buttons, PromptButtons::RetryCancel) << text.toStdString();
        if (m_answers.empty()) {
            ADD_FAILURE() << "unexpected box: " << text.toStdString();
            return PromptAnswer::Cancel;
        }
        Answer a = std::move(m_answers.front());
        m_answers.pop_front();
        if (a.before) {
            a.before();
        }
        return a.answer;
    }
    std::optional<QString> inputBox(const QString& prompt, const QString&,
                                    const QString&) override {
        ADD_FAILURE() << "unexpected input box: " << prompt.toStdString();
        return std::nullopt;
    }
    std::optional<QString> openFileName(const QString&, const QString&, const QString&) override {
        ADD_FAILURE() << "unexpected file dialog";
        return std::nullopt;
    }
    std::optional<QString> saveFileName(const QString&, const QString&, const QString&,
                                        const QString&) override {
        ADD_FAILURE() << "unexpected file dialog";
        return std::nullopt;
    }

private:
    std::deque<Answer> m_answers;
    Prompter* m_previous;
    ErrorReporter m_reporter;
};

class ScanServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases()) << "build the delivered databases first";
        ASSERT_TRUE(m_pty.isOpen()) << m_pty.errorText().toStdString();
        QString error;
        ASSERT_TRUE(m_cluster.start(&error)) << error.toStdString();
        addRow(localDatabasePath(), QStringLiteral("111"), QStringLiteral("local-111"));
        m_uri = m_cluster.createDatabase(QStringLiteral("scan"), &error);
        ASSERT_FALSE(m_uri.isEmpty()) << error.toStdString();
        initSharedServer(localDatabasePath(), m_uri);
        addRow(m_uri, QStringLiteral("222"), QStringLiteral("server-222"));
        addRow(m_uri, QStringLiteral("333"), QStringLiteral("server-333"));
        execOnServer(QStringLiteral("UPDATE \"tblScanReturn\" SET \"ReturnValue\" = 'server-111' "
                                    "WHERE \"ScanValue\" = '111'"));
        {
            Database local = Database::open(localDatabasePath());
            Statement st = local.prepare(
                QStringLiteral("UPDATE tblSettings SET IsDBShared = -1, SharedDataBase = ?"));
            st.bind(1, m_uri);
            st.step();
        }

        ASSERT_TRUE(m_pty.writeIni(m_folder.path(), 7));
        AppSettingsRecord& s = appSettings();
        s.ComPort = QStringLiteral("7");
        s.PortSetting = QStringLiteral("9600,N,8,1");
        s.ActivePattern = QStringLiteral("{RetVal}");
        s.CRLF = true;
        s.ACK = true;
        s.RetAsScan = false;
        s.IsDBShared = true;
        s.SharedDataBase = m_uri;
        m_ctl = std::make_unique<ScanController>(m_keys, SettingsStore::instance(), m_prompter);
        QObject::connect(m_ctl.get(), &ScanController::scanProblem,
                         [this](const QString& m) { m_problems.append(m); });
        m_ctl->cmdScan_Click();
        ASSERT_TRUE(m_ctl->isScanning());
        ASSERT_EQ(m_ctl->tableDatabase(), m_uri);
    }

    static void addRow(const QString& db, const QString& scan, const QString& value) {
        Database d = Database::open(db);
        Statement st = d.prepare(EngineSql{
            QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue) VALUES (?, ?)"),
            QStringLiteral(
                "INSERT INTO \"tblScanReturn\" (\"ScanValue\", \"ReturnValue\") VALUES ($1, $2)")});
        st.bind(1, scan);
        st.bind(2, value);
        st.step();
    }
    void execOnServer(const QString& serverSql) {
        Database d = Database::open(m_uri);
        d.execute(EngineSql{{}, serverSql});
    }
    // Ends the program's server connections as an administrator would.
    void endProgramConnections() {
        QString error;
        ASSERT_TRUE(m_cluster.endConnectionsOf(QStringLiteral("orvane"), &error))
            << error.toStdString();
    }
    void restartServer() {
        QString error;
        ASSERT_TRUE(m_cluster.restart(&error)) << error.toStdString();
    }
    // A scan as the scanner sends it; waits until `typed` scans have been typed in all.
    void scanAndWait(const QByteArray& code, int typed) {
        ASSERT_TRUE(m_pty.write(code + "\r\n"));
        ASSERT_TRUE(waitUntil([&] { return m_keys.sent().size() >= typed; }, 15000))
            << "typed: " << m_keys.sent().join(u'|').toStdString()
            << "; problems: " << m_problems.join(u'|').toStdString();
    }

    TempProgramFolder m_folder;
    PtyPair m_pty;
    PgServer m_cluster;
    QString m_uri;
    ActingPrompter m_prompter;
    RecordingKeystrokeOutput m_keys;
    std::unique_ptr<ScanController> m_ctl;
    QStringList m_problems;
};

TEST_F(ScanServerTest, ADroppedConnectionIsMadeAgainWithoutAQuestion) {
    scanAndWait("111", 1);
    EXPECT_EQ(m_pty.read(1), kAck);
    endProgramConnections();
    scanAndWait("222", 2);
    EXPECT_EQ(m_pty.read(1), kAck);
    // Again, to see that the new connection is kept and used.
    endProgramConnections();
    scanAndWait("333", 3);
    EXPECT_EQ(m_pty.read(1), kAck);
    EXPECT_EQ(m_keys.sent(), QStringList({"server-111", "server-222", "server-333"}));
    EXPECT_TRUE(m_prompter.texts.isEmpty()) << m_prompter.texts.join(u'|').toStdString();
    EXPECT_TRUE(m_problems.isEmpty()) << m_problems.join(u'|').toStdString();
    EXPECT_EQ(m_pty.readFor(100), QByteArray());
}

TEST_F(ScanServerTest, AServerThatIsDownAsksAndRetryTypesTheScanOnceWhenItIsBack) {
    scanAndWait("111", 1);
    EXPECT_EQ(m_pty.read(1), kAck);
    ASSERT_TRUE(m_cluster.kill());
    // Retry while still down asks again; the second Retry comes after the server is back.
    // A scan that arrives while the box is up waits behind the first.
    m_prompter.push(PromptAnswer::Retry, [this] {
        ASSERT_TRUE(m_pty.write("333\r\n"));
        // Events go on while the box is up, as under a modal box.
        EXPECT_TRUE(waitUntil([&] { return m_ctl->waitingScans().size() == 2; }))
            << m_ctl->waitingScans().join(u'|').toStdString();
    });
    m_prompter.push(PromptAnswer::Retry, [this] { restartServer(); });
    scanAndWait("222", 3);
    EXPECT_EQ(m_keys.sent(), QStringList({"server-111", "server-222", "server-333"}));
    EXPECT_EQ(m_pty.read(2), kAck + kAck);
    const QString question = QStringLiteral("Lost Connection to Shared Database\r\nAt ") + m_uri;
    EXPECT_EQ(m_prompter.texts, QStringList({question, question}));
    EXPECT_EQ(m_prompter.titles.value(0), appSettings().AppTitle);
    EXPECT_TRUE(appSettings().IsDBShared);
    EXPECT_TRUE(m_ctl->isScanning());
    EXPECT_TRUE(m_ctl->waitingScans().isEmpty());
    EXPECT_TRUE(m_problems.isEmpty()) << m_problems.join(u'|').toStdString();
    runEvents(200);
    EXPECT_EQ(m_keys.sent().size(), 3) << "a scan typed twice";
    EXPECT_EQ(m_pty.readFor(100), QByteArray());
}

TEST_F(ScanServerTest, CancelTranslatesFromTheLocalDatabaseAndKeepsTheStoredSetting) {
    ASSERT_TRUE(m_cluster.kill());
    m_prompter.push(PromptAnswer::Cancel);
    scanAndWait("111", 1);
    EXPECT_EQ(m_pty.read(1), kAck);
    EXPECT_EQ(m_keys.sent(), QStringList({"local-111"}));
    EXPECT_EQ(m_prompter.texts.size(), 1);
    EXPECT_FALSE(appSettings().IsDBShared);
    EXPECT_EQ(m_ctl->tableDatabase(), localDatabasePath());
    EXPECT_TRUE(m_ctl->isScanning());
    // Only the setting in memory changed; the next start tries the server again.
    {
        Database db = Database::open(localDatabasePath());
        Recordset rs = db.openRecordset(QStringLiteral("SELECT IsDBShared FROM tblSettings"));
        EXPECT_EQ(rs.value(0).toInt(), -1);
    }
    // The server back: scanning stays on the local database, without a question.
    restartServer();
    scanAndWait("222", 2);
    EXPECT_EQ(m_keys.sent().last(), QStringLiteral("222"));
    EXPECT_EQ(m_prompter.texts.size(), 1);
    EXPECT_TRUE(m_problems.isEmpty()) << m_problems.join(u'|').toStdString();
}

TEST_F(ScanServerTest, AServerThatAnswersButRefusesTheDatabaseSkipsTheScanAndTriesAgainLater) {
    scanAndWait("111", 1);
    EXPECT_EQ(m_pty.read(1), kAck);
    // The server is up (no question) but will not let the program in again.
    QString error;
    ASSERT_TRUE(m_cluster.exec(QStringLiteral("postgres"),
                               QStringLiteral("ALTER DATABASE scan ALLOW_CONNECTIONS false"),
                               &error))
        << error.toStdString();
    endProgramConnections();
    ASSERT_TRUE(m_pty.write("222\r\n"));
    ASSERT_TRUE(waitUntil([&] { return !m_problems.isEmpty(); }, 15000));
    EXPECT_TRUE(m_problems.first().contains(QStringLiteral("222")))
        << m_problems.first().toStdString();
    EXPECT_TRUE(m_problems.first().contains(QStringLiteral("not currently accepting")))
        << m_problems.first().toStdString();
    EXPECT_FALSE(m_problems.first().contains(m_cluster.password()));
    EXPECT_EQ(m_pty.readFor(200), QByteArray()) << "a skipped scan was acknowledged";
    EXPECT_EQ(m_keys.sent().size(), 1);
    EXPECT_TRUE(m_prompter.texts.isEmpty()) << m_prompter.texts.join(u'|').toStdString();

    // Let in again: the next scan is translated from the server.
    ASSERT_TRUE(m_cluster.exec(QStringLiteral("postgres"),
                               QStringLiteral("ALTER DATABASE scan ALLOW_CONNECTIONS true"),
                               &error))
        << error.toStdString();
    scanAndWait("333", 2);
    EXPECT_EQ(m_keys.sent().last(), QStringLiteral("server-333"));
    EXPECT_EQ(m_pty.read(1), kAck);
    EXPECT_TRUE(m_ctl->isScanning());
    EXPECT_EQ(m_problems.size(), 1);
}

} // namespace

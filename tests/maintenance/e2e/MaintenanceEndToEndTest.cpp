// The real program under a private X server, driven with the keyboard as a user does: the
// File menu's "&Backup Data" writes a checked copy to the file typed into the save dialog
// (which adds ".mdb"), and "&Compact Data" compacts the database in place, each with its
// questions and its finishing message; before them the translation table window empties
// the table with "Delete A&LL".
#include "EventWait.h"
#include "XvfbServer.h"
#include "store/Database.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kMainCaption = QStringLiteral("^Velmora Translator $");
// The program's message boxes carry its title without the main window's trailing blank.
const QString kMessageCaption = QStringLiteral("^Velmora Translator$");
const QString kSaveCaption = QStringLiteral("^Save As$");
const QString kTableCaption = QStringLiteral("^Velmora Translation Table Data$");

class MaintenanceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList missing = XvfbServer::missingTools();
        ASSERT_TRUE(missing.isEmpty()) << "missing programs: " << missing.join(u' ').toStdString();
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"orvane", "dbscan.mdb", "accsys.mdb", "CmdKeys.mdb"}) {
            const QString source = QStringLiteral(ORVANE_BIN_DIR "/") + QLatin1String(name);
            const QString target = m_dir.filePath(QLatin1String(name));
            ASSERT_TRUE(QFile::copy(source, target)) << name;
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
        }
        // Rows and then the free pages a compaction takes away.
        Database db = Database::open(dbPath());
        db.execute(QStringLiteral("UPDATE tblSettings SET autostart = 0"));
        Database::Transaction tx(db);
        Statement ins = db.prepare(QStringLiteral(
            "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip) VALUES (?1, ?2, ?3)"));
        for (int i = 0; i < 3000; ++i) {
            ins.reset();
            ins.bind(1, QStringLiteral("S%1").arg(i));
            ins.bind(2, QStringLiteral("R%1").arg(i));
            ins.bind(3, QStringLiteral("Item %1 ").arg(i).repeated(5));
            ins.step();
        }
        tx.commit();
        db.execute(QStringLiteral("DELETE FROM tblScanReturn WHERE rowid % 3 <> 0"));
    }

    void TearDown() override {
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished(5000);
        }
    }

    QString dbPath() const { return m_dir.filePath(QStringLiteral("dbscan.mdb")); }

    static long long translations(const QString& path) {
        Database db = Database::open(path);
        Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM tblScanReturn"));
        st.step();
        return st.column(0).toLongLong();
    }

    void startProgram() {
        m_program = std::make_unique<QProcess>();
        QProcessEnvironment env = m_server.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_program->setProcessEnvironment(env);
        m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program->start(m_dir.filePath(QStringLiteral("orvane")), {});
        ASSERT_TRUE(m_program->waitForStarted(10000)) << m_program->errorString().toStdString();
    }

    QStringList windows(const QString& nameRegex) const {
        QByteArray out;
        m_server.run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), nameRegex},
                     &out);
        return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    }

    QString waitForWindow(const QString& nameRegex, int timeoutMs = 20000) const {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QStringList ids = windows(nameRegex);
            if (!ids.isEmpty()) {
                return ids.first();
            }
            QThread::msleep(100);
        }
        return {};
    }

    bool waitForNoWindow(const QString& nameRegex) const {
        return waitUntil([&] { return windows(nameRegex).isEmpty(); }, 20000);
    }

    int visibleWindows() const {
        QByteArray out;
        m_server.run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(m_program->processId())},
                     &out);
        return static_cast<int>(QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts).size());
    }

    void key(const QString& window, const QString& stroke) const {
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), stroke});
    }

    // The File menu opened with Alt+F, then the item's accelerator; Return when the
    // accelerator is shared and only picks the item.
    void fileMenu(const QString& main, const QString& accelerator, bool shared = false) {
        const int before = visibleWindows();
        key(main, QStringLiteral("alt+f"));
        ASSERT_TRUE(waitUntil([&] { return visibleWindows() > before; }, 10000))
            << "the File menu did not open";
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), accelerator});
        if (shared) {
            m_server.run(QStringLiteral("xdotool"),
                         {QStringLiteral("key"), QStringLiteral("Return")});
        }
    }

    // Answers the program's message box that is up with a key, and waits until it is gone.
    void answerMessage(const QString& stroke) {
        const QString box = waitForWindow(kMessageCaption);
        ASSERT_FALSE(box.isEmpty()) << "no message box";
        key(box, stroke);
        ASSERT_TRUE(waitForNoWindow(kMessageCaption)) << "the message box stayed";
    }

    // File > Backup Data to a typed name, then File > Compact Data, with every answer.
    void backupAndCompact(const QString& main, long long rows, qint64 sizeBefore);

    XvfbServer m_server;
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;
    std::unique_ptr<QProcess> m_program;
};

TEST_F(MaintenanceEndToEnd, BackupToATypedFileThenCompactFromTheFileMenu) {
    const long long rows = translations(dbPath());
    const qint64 sizeBefore = QFileInfo(dbPath()).size();
    // A restore cut short left its work file; the start removes it, and never the copy an
    // earlier restore kept.
    const QString stale = m_dir.filePath(QStringLiteral(".dbscan.mdb.restore.a1B2c3"));
    const QString kept =
        m_dir.filePath(QStringLiteral("dbscan-before-restore-20260102-030405.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), stale));
    ASSERT_TRUE(QFile::copy(dbPath(), kept));
    startProgram();
    const QString main = waitForWindow(kMainCaption);
    ASSERT_FALSE(main.isEmpty()) << "no main window";
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(kept));

    backupAndCompact(main, rows, sizeBefore);
}

// Data > Translation Table, Delete All and Close, then the same backup and compaction.
TEST_F(MaintenanceEndToEnd, EmptyTheTableThenBackUpAndCompact) {
    {
        Database db = Database::open(dbPath());
        db.execute(QStringLiteral("INSERT INTO tblManual VALUES ('M1', 'kept')"));
    }
    const qint64 sizeBefore = QFileInfo(dbPath()).size();
    startProgram();
    const QString main = waitForWindow(kMainCaption);
    ASSERT_FALSE(main.isEmpty()) << "no main window";

    const int before = visibleWindows();
    key(main, QStringLiteral("alt+d"));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows() > before; }, 10000))
        << "the Data menu did not open";
    m_server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("t")});
    const QString table = waitForWindow(kTableCaption);
    ASSERT_FALSE(table.isEmpty()) << "no translation table window";
    // The progress window of the opening carries the program's title too.
    ASSERT_TRUE(waitForNoWindow(kMessageCaption));
    key(table, QStringLiteral("alt+l"));
    answerMessage(QStringLiteral("y")); // the Delete All question, whose default is No
    ASSERT_TRUE(waitUntil([&] { return translations(dbPath()) == 0; }, 20000));
    key(table, QStringLiteral("alt+o"));
    ASSERT_TRUE(waitForNoWindow(kTableCaption));
    const QString back = waitForWindow(kMainCaption);
    ASSERT_FALSE(back.isEmpty()) << "the main window did not come back";

    backupAndCompact(back, 0, sizeBefore);
    Database db = Database::open(dbPath());
    Statement st = db.prepare(QStringLiteral("SELECT ReturnValue FROM tblManual"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column(0).toString(), QStringLiteral("kept"));
}

void MaintenanceEndToEnd::backupAndCompact(const QString& main, long long rows, qint64 sizeBefore) {
    // Backup: the save dialog, a name typed without extension, No to compacting first.
    QTemporaryDir elsewhere;
    const qint64 sizeAtBackup = QFileInfo(dbPath()).size();
    fileMenu(main, QStringLiteral("b"));
    const QString save = waitForWindow(kSaveCaption);
    ASSERT_FALSE(save.isEmpty()) << "no save dialog";
    m_server.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), save});
    m_server.run(QStringLiteral("xdotool"),
                 {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                  elsewhere.filePath(QStringLiteral("monday"))});
    m_server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitForNoWindow(kSaveCaption));
    answerMessage(QStringLiteral("n")); // "Would you like to compact your database file?"
    const QString backup = elsewhere.filePath(QStringLiteral("monday.mdb"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(backup); }, 20000));
    answerMessage(QStringLiteral("Return")); // "Finished backing up database to ..."
    EXPECT_EQ(translations(backup), rows);
    EXPECT_EQ(QFileInfo(dbPath()).size(), sizeAtBackup) << "not compacted on No";

    // Compact: Yes to the question, then the finishing message.
    fileMenu(main, QStringLiteral("c"));
    answerMessage(QStringLiteral("y")); // "Are you sure you want to compact your database file?"
    answerMessage(QStringLiteral("Return")); // "Finished compacting database!"
    EXPECT_LT(QFileInfo(dbPath()).size(), sizeBefore);
    EXPECT_EQ(translations(dbPath()), rows);
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("dbscanback.mdb"))));
    EXPECT_EQ(m_program->state(), QProcess::Running);
}

} // namespace

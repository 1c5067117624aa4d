// The real program under a private X server, driven with the keyboard as a user does: the
// File menu's "&Backup Data" writes a checked copy to the file typed into the save dialog
// (which adds ".mdb"), and "&Compact Data" compacts the database in place, each with its
// questions and its finishing message; before them the translation table window empties
// the table with "Delete A&LL".
#include "EventWait.h"
#include "PortableProgram.h"
#include "XvfbServer.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
        ASSERT_TRUE(m_program.prepare(&error)) << error.toStdString();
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

    QString dbPath() const { return m_program.databasePath(); }

    static long long translations(const QString& path) {
        Database db = Database::open(path);
        Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM tblScanReturn"));
        st.step();
        return st.column(0).toLongLong();
    }

    void startProgram() {
        m_process = m_program.start(m_server.environment());
        ASSERT_EQ(m_process->state(), QProcess::Running);
    }

    int visibleWindows() const { return m_server.visibleWindowsOf(m_process->processId()); }

    // The File menu opened with Alt+F, then the item's accelerator; Return when the
    // accelerator is shared and only picks the item.
    void fileMenu(const QString& main, const QString& accelerator, bool shared = false) {
        const int before = visibleWindows();
        m_server.keys({QStringLiteral("alt+f")}, main);
        ASSERT_TRUE(waitUntil([&] { return visibleWindows() > before; }, 10000))
            << "the File menu did not open";
        m_server.keys({accelerator});
        if (shared) {
            m_server.keys({QStringLiteral("Return")});
        }
    }

    // Answers the program's message box that is up with a key, and waits until it is gone.
    void answerMessage(const QString& stroke) {
        const QString box = m_server.waitForWindow(kMessageCaption);
        ASSERT_FALSE(box.isEmpty()) << "no message box";
        m_server.keys({stroke}, box);
        ASSERT_TRUE(m_server.waitForNoWindow(kMessageCaption)) << "the message box stayed";
    }

    // File > Backup Data to a typed name, then File > Compact Data, with every answer.
    void backupAndCompact(const QString& main, long long rows, qint64 sizeBefore);

    XvfbServer m_server;
    PortableProgram m_program;
    QProcess* m_process = nullptr;
};

TEST_F(MaintenanceEndToEnd, BackupToATypedFileThenCompactFromTheFileMenu) {
    const long long rows = translations(dbPath());
    const qint64 sizeBefore = QFileInfo(dbPath()).size();
    // A restore cut short left its work file; the start removes it, and never the copy an
    // earlier restore kept.
    const QString stale = m_program.filePath(QStringLiteral(".dbscan.mdb.restore.a1B2c3"));
    const QString kept =
        m_program.filePath(QStringLiteral("dbscan-before-restore-20260102-030405.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), stale));
    ASSERT_TRUE(QFile::copy(dbPath(), kept));
    startProgram();
    const QString main = m_server.waitForWindow(kMainCaption);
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
    const QString main = m_server.waitForWindow(kMainCaption);
    ASSERT_FALSE(main.isEmpty()) << "no main window";

    const int before = visibleWindows();
    m_server.keys({QStringLiteral("alt+d")}, main);
    ASSERT_TRUE(waitUntil([&] { return visibleWindows() > before; }, 10000))
        << "the Data menu did not open";
    m_server.keys({QStringLiteral("t")});
    const QString table = m_server.waitForWindow(kTableCaption);
    ASSERT_FALSE(table.isEmpty()) << "no translation table window";
    // The progress window of the opening carries the program's title too.
    ASSERT_TRUE(m_server.waitForNoWindow(kMessageCaption));
    m_server.keys({QStringLiteral("alt+l")}, table);
    answerMessage(QStringLiteral("y")); // the Delete All question, whose default is No
    ASSERT_TRUE(waitUntil([&] { return translations(dbPath()) == 0; }, 20000));
    m_server.keys({QStringLiteral("alt+o")}, table);
    ASSERT_TRUE(m_server.waitForNoWindow(kTableCaption));
    const QString back = m_server.waitForWindow(kMainCaption);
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
    const QString save = m_server.waitForWindow(kSaveCaption);
    ASSERT_FALSE(save.isEmpty()) << "no save dialog";
    m_server.focusWindow(save);
    m_server.type(elsewhere.filePath(QStringLiteral("monday")), 20);
    m_server.keys({QStringLiteral("Return")});
    ASSERT_TRUE(m_server.waitForNoWindow(kSaveCaption));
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
    EXPECT_FALSE(QFileInfo::exists(m_program.filePath(QStringLiteral("dbscanback.mdb"))));
    EXPECT_EQ(m_process->state(), QProcess::Running);
}

} // namespace

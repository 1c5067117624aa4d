// Each command that replaces the database beside a second program that holds it (an
// import writing in write-ahead mode, a reader in the middle of a transaction): refused
// with a message naming the database as in use, and the database stays sound with every
// row, the other program's included. Once that program has ended the command works.
#include "MaintenanceFixture.h"

#include <QProcess>

namespace {

using A = PromptAnswer;

// In BackupOverHeldFile the second program holds the backup's target; in the other cases it holds
// the database itself.
enum class Command { Compact, Repair, Restore, BackupAfterCompact, BackupOverHeldFile };

// mode goes to the holder program as its first argument. The test treats "wal" apart, because that
// holder adds a row of its own.
struct HeldCase {
    const char* name;
    const char* mode; // how the other program holds the file
    Command command;
};

// The second program, holding a database file until it is let go.
class Holder {
public:
    Holder(const char* mode, const QString& path) {
        m_process.start(QStringLiteral(ORVANE_DB_HOLDER), {QString::fromLatin1(mode), path});
        // A started process may not have opened the file yet, so the constructor waits for the
        // line "ready" as well. If the start fails, && skips that wait.
        m_ready = m_process.waitForStarted(10000) && waitForLine() == "ready";
    }
    // Ends the process even when an ASSERT leaves the test early. After an explicit letGo() the
    // process is no longer running and the second call returns at once.
    ~Holder() { letGo(); }
    bool ready() const { return m_ready; }
    void letGo() {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        // The holder sees the end of its standard input and has 20 seconds to finish by itself;
        // kill() is the fallback for one that does not.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QByteArray waitForLine() {
        // waitForReadyRead() may return with part of a line, hence the loop. When it times out or
        // the process ends, the error output is returned instead; that does not equal "ready", so
        // ready() stays false.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(20000)) {
                return QByteArray(m_process.readAllStandardError());
            }
        }
        return m_process.readLine().trimmed();
    }
    QProcess m_process;
    bool m_ready = false;
};

class OtherProcessTest : public MaintenanceFixture, public ::testing::WithParamInterface<HeldCase> {
public:
    // The test calls this twice with the same command, first with the refusal as the last message,
    // then with the finishing one. file is the backup to read or to write; Compact and Repair do
    // not use it.
    void run(Command command, const QString& file, const QString& answer) {
        switch (command) {
        case Command::Compact:
            prompts.expectMessage(QStringLiteral("Are you sure you want to compact"), A::Yes);
            prompts.expectMessage(answer, A::Ok);
            commands->mnuFileCompact();
            break;
        case Command::Repair:
            prompts.expectMessage(QStringLiteral("Are you sure you want to repair"), A::Yes);
            // The refusal comes before the compact question, so that question is scripted only
            // when the repair is to succeed. The first letter tells which: "Finished repairing"
            // starts with F, "is in use by another program" does not.
            if (answer.startsWith(u'F')) {
                prompts.expectMessage(QStringLiteral("Would you like to compact"), A::Yes);
            }
            prompts.expectMessage(answer, A::Ok);
            commands->mnuFileRepair();
            break;
        case Command::Restore:
            prompts.expectOpenFile(file).expectMessage(
                QStringLiteral("Are you sure you want to replace"), A::Yes);
            prompts.expectMessage(answer, A::Ok);
            commands->mnuFileRestore();
            break;
        case Command::BackupAfterCompact:
        case Command::BackupOverHeldFile:
            prompts.expectSaveFile(file).expectMessage(
                QStringLiteral("Would you like to compact"),
                command == Command::BackupAfterCompact ? A::Yes : A::No);
            prompts.expectMessage(answer, A::Ok);
            commands->mnuFileBackup();
            break;
        }
    }
};

TEST_P(OtherProcessTest, RefusedAndTheDatabaseStaysWhole) {
    const HeldCase& c = GetParam();
    QTemporaryDir elsewhere;
    const QString other = elsewhere.filePath(QStringLiteral("other.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), other));
    // The extra row sets this file apart from the database, so a restore that went through in
    // spite of the holder would show in dump(held).
    sql(QStringLiteral("INSERT INTO tblManual VALUES ('only in', 'the other file')"), other);
    // The file the second program holds, and what it will hold once that program is done.
    const QString held = c.command == Command::BackupOverHeldFile ? other : dbPath();
    const QString expected = elsewhere.filePath(QStringLiteral("expected.mdb"));
    ASSERT_TRUE(QFile::copy(held, expected));
    // expected is copied before the holder starts, while the file is still at rest. In "wal" mode
    // the holder writes this same row, so it is added here by hand; a reader adds none.
    if (QByteArray(c.mode) == "wal") {
        sql(QStringLiteral("INSERT INTO tblManual VALUES ('held', 'by another')"), expected);
    }
    const QByteArray otherBefore = bytes(other);

    Holder holder(c.mode, held);
    ASSERT_TRUE(holder.ready());
    run(c.command, other, QStringLiteral("is in use by another program"));
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_TRUE(prompts.messages().back().contains(QFileInfo(held).fileName()))
        << "the message names the database";
    EXPECT_TRUE(leftovers(folder.path()).isEmpty())
        << leftovers(folder.path()).join(u' ').toStdString();
    holder.letGo();

    // Opened after the holder has gone, so the check reads what that program left behind and does
    // not meet its locks.
    EXPECT_EQ(integrity(held), QStringLiteral("ok"));
    EXPECT_EQ(dump(held), dump(expected));
    if (c.command != Command::BackupOverHeldFile) {
        EXPECT_EQ(bytes(other), otherBefore) << "the backup is only read";
    }
    // With the other program gone, the same command goes through.
    const QStringList data = dump(dbPath());
    // Both texts start with F, which run() needs to script the compact question of a repair.
    run(c.command, other,
        c.command == Command::Repair ? QStringLiteral("Finished repairing")
                                     : QStringLiteral("Finished"));
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(integrity(dbPath()), QStringLiteral("ok"));
    // A restore is meant to change the rows: it brings in those of other, which has one more.
    if (c.command != Command::Restore) {
        EXPECT_EQ(dump(dbPath()), data);
    }
}

// Compact and Restore are tried beside both a writer and a reader, the other commands beside the
// writer alone.
INSTANTIATE_TEST_SUITE_P(
    Commands, OtherProcessTest,
    ::testing::Values(
        HeldCase{"CompactBesideAWriteAheadLog", "wal", Command::Compact},
        HeldCase{"CompactBesideAReader", "read", Command::Compact},
        HeldCase{"RepairBesideAWriteAheadLog", "wal", Command::Repair},
        HeldCase{"RestoreBesideAWriteAheadLog", "wal", Command::Restore},
        HeldCase{"RestoreBesideAReader", "read", Command::Restore},
        HeldCase{"BackupAfterCompactBesideAWriteAheadLog", "wal", Command::BackupAfterCompact},
        HeldCase{"BackupOverAFileHeldInWriteAheadMode", "wal", Command::BackupOverHeldFile}),
    [](const ::testing::TestParamInfo<HeldCase>& p) { return std::string(p.param.name); });

} // namespace

// The stop guard, the questions and the messages of Compact, Repair and Backup, each
// answer path, and scanning switched on again only after a normal end.
#include "MaintenanceFixture.h"

#include <QFileInfo>

namespace {

using A = PromptAnswer;

// One scripted message box: the text to expect and the button to press.
struct Answer {
    QString question; // part of the text
    A answer;
};

// One path through Compact or Repair, with the state expected at its end.
struct QuestionCase {
    // Also selects the command: a name starting with "Repair" runs Repair, any other runs Compact.
    // It becomes the test's name too, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    bool scanning;
    std::vector<Answer> answers; // in the order shown
    bool compacted;              // the database was rewritten
    bool scanningAfter;
    bool workingCopyAfter; // dbscanback.mdb remains
};

class CommandQuestionsTest : public MaintenanceFixture,
                             public ::testing::WithParamInterface<QuestionCase> {};

// Scripts the answers, runs the command once, then checks the scanning state, the database and the
// working copy against the case.
TEST_P(CommandQuestionsTest, CompactAndRepair) {
    const QuestionCase& c = GetParam();
    if (c.scanning) {
        startScanning();
    }
    // Two measures are taken before the command: the bytes show whether the file was touched at
    // all, the dump whether its data is still the same after a rewrite.
    const QByteArray before = bytes(dbPath());
    const QStringList data = dump(dbPath());
    for (const Answer& a : c.answers) {
        prompts.expectMessage(a.question, a.answer);
    }
    const bool repair = QString::fromLatin1(c.name).startsWith(QStringLiteral("Repair"));
    if (repair) {
        commands->mnuFileRepair();
    } else {
        commands->mnuFileCompact();
    }
    // An answer left over means that an expected question was never asked.
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(scan->isScanning(), c.scanningAfter);
    EXPECT_EQ(dump(dbPath()), data) << "the data never changes";
    if (c.compacted) {
        // Relies on the fixture's database having free pages; without them a rewrite need not make
        // the file smaller.
        EXPECT_LT(bytes(dbPath()).size(), before.size()) << "the free pages are gone";
    } else {
        EXPECT_EQ(bytes(dbPath()), before);
    }
    EXPECT_EQ(QFileInfo::exists(backPath()), c.workingCopyAfter);
    if (c.workingCopyAfter) {
        // The working copy must hold the full data, not just exist.
        EXPECT_EQ(dump(backPath()), data);
    }
    for (const ScriptedPrompter::Shown& s : prompts.shown()) {
        EXPECT_EQ(s.title, QStringLiteral("Velmora Translator"));
    }
}

const QString kCompactSure = QStringLiteral("Are you sure you want to compact your database file?");
const QString kRepairSure = QStringLiteral("Are you sure you want to repair your database file?");
const QString kCompactToo = QStringLiteral("Would you like to compact your database file?");

INSTANTIATE_TEST_SUITE_P(
    Paths, CommandQuestionsTest,
    ::testing::Values(
        QuestionCase{"CompactScanningNoToStop", true, {{kStopQuestion, A::No}}, false, true, false},
        QuestionCase{"CompactNo",
                     true,
                     {{kStopQuestion, A::Yes}, {kCompactSure, A::No}},
                     false,
                     true,
                     false},
        QuestionCase{"CompactYes",
                     true,
                     {{kStopQuestion, A::Yes},
                      {kCompactSure, A::Yes},
                      {QStringLiteral("Finished compacting database!"), A::Ok}},
                     true,
                     true,
                     false},
        QuestionCase{
            "CompactYesNotScanning",
            false,
            {{kCompactSure, A::Yes}, {QStringLiteral("Finished compacting database!"), A::Ok}},
            true,
            false,
            false},
        QuestionCase{"RepairScanningNoToStop", true, {{kStopQuestion, A::No}}, false, true, false},
        QuestionCase{
            "RepairNo", true, {{kStopQuestion, A::Yes}, {kRepairSure, A::No}}, false, true, false},
        QuestionCase{"RepairYesCompactNo",
                     true,
                     {{kStopQuestion, A::Yes}, {kRepairSure, A::Yes}, {kCompactToo, A::No}},
                     false,
                     true,
                     false},
        QuestionCase{"RepairYesCompactYes",
                     true,
                     {{kStopQuestion, A::Yes},
                      {kRepairSure, A::Yes},
                      {kCompactToo, A::Yes},
                      {QStringLiteral("Finished repairing and compacting database!"), A::Ok}},
                     true,
                     true,
                     true}),
    [](const ::testing::TestParamInfo<QuestionCase>& p) { return std::string(p.param.name); });

// Backup: the save dialog (default extension "mdb"), the compact question, the message.
class BackupTest : public MaintenanceFixture {};

TEST_F(BackupTest, CancelInTheDialogWritesNothingAndLeavesScanningOff) {
    startScanning();
    // An empty optional stands for Cancel in the save dialog.
    prompts.expectMessage(kStopQuestion, A::Yes).expectSaveFile(std::nullopt);
    commands->mnuFileBackup();
    // Only the stop question was a message; no compact question or closing message followed the
    // cancelled dialog.
    EXPECT_EQ(prompts.messages().size(), 1);
    // Unlike No to a question in Compact or Repair, Cancel here does not switch scanning on again.
    EXPECT_FALSE(scan->isScanning());
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
}

TEST_F(BackupTest, NoToTheStopQuestionDoesNothing) {
    startScanning();
    prompts.expectMessage(kStopQuestion, A::No);
    // The script holds no save dialog, as the command must end before it gets that far.
    commands->mnuFileBackup();
    EXPECT_TRUE(scan->isScanning());
}

TEST_F(BackupTest, CopiesToTheChosenFileWithTheDefaultExtension) {
    startScanning();
    QTemporaryDir elsewhere;
    // Typed without an extension: "Monday" must become "Monday.mdb", both on disk and in the
    // closing message.
    const QString typed = elsewhere.filePath(QStringLiteral("Monday"));
    const QString target = typed + QStringLiteral(".mdb");
    const QByteArray before = bytes(dbPath());
    prompts.expectMessage(kStopQuestion, A::Yes)
        .expectSaveFile(typed)
        .expectMessage(kCompactToo, A::No)
        .expectMessage(QStringLiteral("Finished backing up database to ") + target, A::Ok);
    commands->mnuFileBackup();
    EXPECT_EQ(prompts.pending(), 0u);
    // Entry 0 is the stop question and entry 1 the save dialog, since shown() lists dialogs as
    // well as messages.
    EXPECT_EQ(prompts.shown()[1].defaultExtension, QStringLiteral("mdb"));
    EXPECT_EQ(prompts.messages().last(),
              QStringLiteral("Finished backing up database to ") + target);
    // The backup is judged by its data and its integrity rather than byte by byte.
    EXPECT_EQ(dump(target), dump(dbPath()));
    EXPECT_EQ(integrity(target), QStringLiteral("ok"));
    EXPECT_EQ(bytes(dbPath()), before) << "No to compacting leaves the database as it is";
    EXPECT_TRUE(scan->isScanning());
    EXPECT_TRUE(leftovers(elsewhere.path()).isEmpty());
}

TEST_F(BackupTest, ReplacesAnExistingFileAndCompactsFirstOnYes) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("backup.mdb"));
    {
        // The inner block closes the file, and so flushes it, before the backup replaces it.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older backup");
    }
    const qint64 before = QFileInfo(dbPath()).size();
    const QStringList data = dump(dbPath());
    prompts.expectSaveFile(target)
        .expectMessage(kCompactToo, A::Yes)
        .expectMessage(QStringLiteral("Finished backing up database to "), A::Ok);
    commands->mnuFileBackup();
    EXPECT_EQ(prompts.pending(), 0u);
    // Yes to the compact question rewrites the program's own database as well, not just the
    // backup.
    EXPECT_LT(QFileInfo(dbPath()).size(), before);
    EXPECT_EQ(dump(dbPath()), data);
    EXPECT_EQ(dump(target), data);
    // Equal sizes show the order: a copy taken before compacting would have the larger, old size.
    EXPECT_EQ(QFileInfo(target).size(), QFileInfo(dbPath()).size())
        << "the backup is a copy of the compacted database";
    // Compacting as part of a backup leaves no working copy, unlike Repair with compacting.
    EXPECT_FALSE(QFileInfo::exists(backPath()));
    EXPECT_FALSE(scan->isScanning()) << "the guard did not stop it";
}

// A missing folder is reported and nothing is written; a name as long as names get works.
TEST_F(BackupTest, MissingFolderAndLongestName) {
    QTemporaryDir elsewhere;
    // The folder "gone" is never created. The compact question still comes first, and the missing
    // folder is reported after it.
    const QString missing = elsewhere.filePath(QStringLiteral("gone/backup.mdb"));
    prompts.expectSaveFile(missing)
        .expectMessage(QStringLiteral("Would you like to compact"), A::No)
        .expectMessage(QStringLiteral("does not exist"), A::Ok);
    commands->mnuFileBackup();
    EXPECT_FALSE(QFileInfo::exists(missing));

    // 251 letters and the four of ".mdb" make 255, the usual limit for a file name on Linux. A
    // temporary name made by adding to this one would be too long.
    const QString longest = elsewhere.filePath(QString(251, u'b') + QStringLiteral(".mdb"));
    prompts.expectSaveFile(longest)
        .expectMessage(QStringLiteral("Would you like to compact"), A::No)
        .expectMessage(QStringLiteral("Finished backing up database to ") + longest, A::Ok);
    commands->mnuFileBackup();
    // Covers both runs, as the first one does not check for itself.
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_EQ(dump(longest), dump(dbPath()));
    EXPECT_TRUE(leftovers(elsewhere.path()).isEmpty());
}

// The local database itself, under any name, is refused before anything changes.
TEST_F(BackupTest, OntoTheDatabaseItselfIsRefused) {
    QTemporaryDir elsewhere;
    const QString symlink = elsewhere.filePath(QStringLiteral("link.mdb"));
    const QString hardlink = elsewhere.filePath(QStringLiteral("hard.mdb"));
    ASSERT_TRUE(QFile::link(dbPath(), symlink));
    ASSERT_EQ(
        ::link(QFile::encodeName(dbPath()).constData(), QFile::encodeName(hardlink).constData()),
        0);
    const QString subfolder = folder.filePath(QStringLiteral("Exports"));
    // The folder must exist, because the system can follow "Exports/.." only through a real
    // folder.
    QDir().mkpath(subfolder);
    // The third target, "dbscan", has no extension; the default one turns it into dbscan.mdb, the
    // database itself. So the check has to come after the extension is added.
    for (const QString& target :
         {dbPath(), folder.path() + QStringLiteral("/./Exports/../dbscan.mdb"),
          folder.filePath(QStringLiteral("dbscan")), symlink, hardlink}) {
        SCOPED_TRACE(target.toStdString());
        startScanning();
        const QByteArray before = bytes(dbPath());
        // No compact question is scripted: the refusal has to come before it, or the database
        // could be rewritten first.
        prompts.expectMessage(kStopQuestion, A::Yes)
            .expectSaveFile(target)
            .expectMessage(QStringLiteral("is the database in use itself"), A::Ok);
        commands->mnuFileBackup();
        EXPECT_EQ(prompts.pending(), 0u);
        EXPECT_EQ(bytes(dbPath()), before);
        EXPECT_FALSE(scan->isScanning()) << "a refusal is no normal end";
        EXPECT_TRUE(leftovers(folder.path()).isEmpty());
        // Each round starts scanning anew, so the scanner is shut down and its pty released before
        // the next one.
        scan->shutdown();
        pty.reset();
    }
}

} // namespace

// The shared database is never backed up, compacted, repaired or replaced; a command asked
// for while one runs is not started; the File menu runs the commands through the progress
// window.
#include "EventWait.h"
#include "MaintenanceFixture.h"
#include "maintenance/MaintenanceRegistration.h"
#include "maintenance/ProgressWork.h"
#include "ui/common/FeatureWindows.h"
#include "ui/main/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

using A = PromptAnswer;

class SharedAndRunningTest : public MaintenanceFixture {};

TEST_F(SharedAndRunningTest, TheSharedDatabaseIsNeverTouched) {
    QTemporaryDir network;
    const QString shared = network.filePath(QStringLiteral("shared.mdb"));
    ASSERT_TRUE(QFile::copy(dbPath(), shared));
    // Sharing is switched on before any command runs, so all four commands see it.
    appSettings().IsDBShared = true;
    appSettings().SharedDataBase = shared;
    // Bytes and modification time are both kept: a rewrite with equal content would pass the byte
    // comparison and show only in the time.
    const QByteArray sharedBytes = bytes(shared);
    const QDateTime sharedTime = QFileInfo(shared).lastModified();
    const qint64 before = QFileInfo(dbPath()).size();
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("backup.mdb"));

    // The answers stand in the order the commands ask: three for backup, two for compact, three
    // for repair and three for restore. A command that skipped or added a question would throw the
    // later ones out of step.
    prompts.expectSaveFile(target)
        .expectMessage(QStringLiteral("Would you like to compact"), A::Yes)
        .expectMessage(QStringLiteral("Finished backing up"), A::Ok)
        .expectMessage(QStringLiteral("Are you sure you want to compact"), A::Yes)
        .expectMessage(QStringLiteral("Finished compacting"), A::Ok)
        .expectMessage(QStringLiteral("Are you sure you want to repair"), A::Yes)
        .expectMessage(QStringLiteral("Would you like to compact"), A::Yes)
        .expectMessage(QStringLiteral("Finished repairing"), A::Ok)
        .expectOpenFile(target)
        .expectMessage(QStringLiteral("Are you sure you want to replace"), A::Yes)
        .expectMessage(QStringLiteral("Finished restoring"), A::Ok);
    commands->mnuFileBackup();
    commands->mnuFileCompact();
    commands->mnuFileRepair();
    // Restore comes last because it opens `target`, the file the backup above has written.
    commands->mnuFileRestore();
    EXPECT_EQ(prompts.pending(), 0u);
    EXPECT_LT(QFileInfo(dbPath()).size(), before) << "the local database was the one compacted";
    // The contents are compared through a dump of each file: after the restore the local database
    // has to hold what the backup holds.
    EXPECT_EQ(dump(target), dump(dbPath()));
    EXPECT_EQ(bytes(shared), sharedBytes);
    EXPECT_EQ(QFileInfo(shared).lastModified(), sharedTime);
    EXPECT_TRUE(leftovers(network.path()).isEmpty());
}

// Work that asks for every command again while it runs, as a second menu click would.
class ReenteringWork : public MaintenanceWork {
public:
    // Set after construction, since the MaintenanceCommands constructor already needs this object.
    MaintenanceCommands* commands = nullptr;
    // Counted on entry, before the commands are asked for again, so a nested start would make it
    // 2.
    int runs = 0;
    // The four requests are made from inside the first command's own call, before its work is
    // done, which is when that command counts as running. Work and ending then follow on the same
    // thread, so the outer command is complete when `run` returns.
    void run(const QString&, MaintenanceSteps work, AfterSteps then) override {
        ++runs;
        commands->mnuFileBackup();
        commands->mnuFileCompact();
        commands->mnuFileRepair();
        commands->mnuFileRestore();
        work([](const QString&, int, int) {});
        // A null exception pointer reports success; this call leads on to the finishing message.
        then(nullptr);
    }
};

TEST_F(SharedAndRunningTest, NotStartedTwice) {
    ReenteringWork reentering;
    MaintenanceCommands own(*scan, reentering, files, context);
    reentering.commands = &own;
    prompts.expectMessage(QStringLiteral("Are you sure you want to compact"), A::Yes)
        .expectMessage(QStringLiteral("Finished compacting"), A::Ok);
    own.mnuFileCompact();
    EXPECT_EQ(reentering.runs, 1);
    // The two are the compact question and its finishing message, both from the outer command.
    EXPECT_EQ(prompts.shown().size(), 2u) << "the commands asked for meanwhile asked nothing";
    EXPECT_FALSE(own.isRunning());
}

TEST(ProgressWorkTest, RunsOffTheWindowThreadShowsProgressAndPassesFailuresOn) {
    QWidget owner;
    ProgressWork progress(&owner);
    const std::thread::id uiThread = std::this_thread::get_id();
    std::thread::id workThread;
    // Atomic because the window thread sets it while the worker polls it.
    std::atomic<bool> release{false};
    // A failed ASSERT returns from the test early, and the worker would then loop for ever. The
    // guard is destroyed before `release` and `progress`, so the work can end first.
    const auto releaseWork = qScopeGuard([&release] { release = true; });
    bool ended = false;
    std::exception_ptr failure;
    const auto after = [&](std::exception_ptr f) {
        ended = true;
        failure = f;
    };
    progress.run(
        QStringLiteral("Compacting the database"),
        [&](const StepReport& report) {
            workThread = std::this_thread::get_id();
            report(QStringLiteral("Checking the compacted copy..."), 1, 3);
            // Holds the work open, so that the dialog and the busy pointer can be checked without
            // racing against its end.
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        },
        after);
    // The window thread goes on meanwhile: the modal progress window names the step.
    ASSERT_TRUE(waitUntil([] {
        // The cast gives null while no modal widget is up or another kind of window is, so the
        // wait simply goes on. Comparing the label proves that the text reported by the worker
        // arrived, not just that a dialog opened.
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        return dialog && dialog->labelText() == QStringLiteral("Checking the compacted copy...");
    }));
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr) << "the busy pointer shows";
    EXPECT_FALSE(ended);
    release = true;
    ASSERT_TRUE(waitUntil([&ended] { return ended; }));
    EXPECT_NE(workThread, uiThread);
    EXPECT_FALSE(failure);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the pointer is back";

    // Still true from the first run; without the reset the wait below would return at once.
    ended = false;
    progress.run(
        QStringLiteral("Compacting the database"),
        [](const StepReport&) {
            // Thrown on the worker, the error has to reach `after` as an exception pointer, and
            // only rethrowing it below gives access to its description.
            throw AppError(ErrNo::kDeviceIoError, QStringLiteral("The disk is full."));
        },
        after);
    ASSERT_TRUE(waitUntil([&ended] { return ended; }));
    ASSERT_TRUE(failure) << "the failure was lost";
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& e) {
        EXPECT_EQ(e.description, QStringLiteral("The disk is full."));
    }
    // A failed run has to clear up like a successful one: pointer restored, modal window gone.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The main window's File menu, as a user clicks it: the commands are there and run.
TEST_F(SharedAndRunningTest, FromTheFileMenu) {
    // The registrations are reached through static calls and so outlast a test; they are cleared
    // here and again at the end.
    FeatureWindows::clearAll();
    frmMain main(*scan);
    registerMaintenanceCommands(*scan, main, context);
    // Has to follow the registration, so that the menu items reflect the commands just registered.
    main.refreshFeatureItems();
    auto* restore = main.findChild<QAction*>(QStringLiteral("mnuFileRestore"));
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->text(), QStringLiteral("R&estore Data"));
    for (const char* name :
         {"mnuFileBackup", "mnuFileCompact", "mnuFileRepair", "mnuFileRestore"}) {
        auto* item = main.findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->isEnabled()) << name;
    }
    const qint64 before = QFileInfo(dbPath()).size();
    prompts.expectMessage(QStringLiteral("Are you sure you want to compact"), A::Yes)
        .expectMessage(QStringLiteral("Finished compacting database!"), A::Ok);
    main.findChild<QAction*>(QStringLiteral("mnuFileCompact"))->trigger();
    // The steps run on while the window thread goes on; the command ends with its message.
    EXPECT_TRUE(waitUntil([this] { return prompts.pending() == 0u; }));
    // The finishing message is the last expected prompt, so the file has its final size once
    // nothing is pending.
    EXPECT_LT(QFileInfo(dbPath()).size(), before);
    FeatureWindows::clearAll();
}

} // namespace

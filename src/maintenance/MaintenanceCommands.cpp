// The maintenance commands of the File menu.
#include "maintenance/MaintenanceCommands.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "maintenance/LocalDatabaseMaintenance.h"
#include "maintenance/MaintenanceWork.h"
#include "scan/ScanController.h"
#include "store/Database.h"
#include "store/DatabaseUse.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "ui/common/AppContext.h"

#include <QDir>

namespace {

// How the maintenance shows itself to other parts of the program while it works.
const QString kMaintenanceUser = QStringLiteral("the database maintenance");

} // namespace

// The four references are kept, not copied, so what they refer to must outlive this object. The
// object in turn must outlive running steps, because their completion callback uses `this`.
MaintenanceCommands::MaintenanceCommands(ScanController& scan, MaintenanceWork& work,
                                         MaintenanceFiles& files, AppContext& context)
    : m_scan(scan), m_work(work), m_files(files), m_context(context) {}

// Both values go into one arg() call, which fills the places in a single pass. A file name that
// itself contains "%2" therefore stays as it is.
QString MaintenanceCommands::restoreQuestion(const QString& source) {
    return QStringLiteral("Are you sure you want to replace your database file with the backup "
                          "%1?\r\nYour current database file will be kept beside it as "
                          "%2<date>-<time>.mdb.")
        .arg(QDir::toNativeSeparators(source), LocalDatabaseMaintenance::kSafetyCopyPrefix);
}

void MaintenanceCommands::mnuFileBackup() {
    runCommand(&MaintenanceCommands::backup);
}

void MaintenanceCommands::mnuFileCompact() {
    runCommand(&MaintenanceCommands::compact);
}

void MaintenanceCommands::mnuFileRepair() {
    runCommand(&MaintenanceCommands::repair);
}

void MaintenanceCommands::mnuFileRestore() {
    runCommand(&MaintenanceCommands::restore);
}

// A second request returns without a message. m_running is set here but cleared in guarded(),
// since a command with long steps is still running when this function returns.
void MaintenanceCommands::runCommand(void (MaintenanceCommands::*body)()) {
    if (m_running) {
        return;
    }
    m_running = true;
    // A command that failed after stopping the scan leaves this flag true; without the reset the
    // next command could switch on scanning it never stopped.
    m_stoppedScanning = false;
    guarded([this, body] { (this->*body)(); });
}

// Runs once for the command's opening part and again for each continuation after long steps.
// Repair followed by compaction passes through three times, and m_running stays true until the
// third has ended.
void MaintenanceCommands::guarded(const std::function<void()>& part) {
    m_stepsStarted = false;
    try {
        part();
    } catch (...) {
        // The part may have thrown after runSteps() set the flag. Left true, it would keep
        // m_running set and every later command would be refused.
        m_stepsStarted = false;
        const AppError e = currentErrorAsAppError();
        // A failure to show the message must not get out of this handler, or the reset of
        // m_running below would be skipped. While the message is open m_running is still true, so
        // no other command can start.
        ignoringFailures([this, &e] {
            m_context.prompter.message(e.description, m_context.settings.current().AppTitle,
                                       PromptIcon::None, PromptButtons::Ok);
        });
    }
    if (!m_stepsStarted) {
        m_running = false;
    }
}

// Callers do nothing after this call, because the rest of the command belongs in `next`. What the
// steps and `next` share must be held by value or shared_ptr, since the calling function may have
// returned by then.
void MaintenanceCommands::runSteps(const std::shared_ptr<LocalDatabaseMaintenance>& db,
                                   const QString& caption, MaintenanceSteps steps,
                                   std::function<void()> next) {
    m_use.emplace(db->localPath(), kMaintenanceUser);
    m_stepsStarted = true;
    // The steps hold the database they work on until they end, whatever becomes of this
    // command meanwhile.
    m_work.run(
        caption, [db, steps = std::move(steps)](const StepReport& report) { steps(report); },
        [this, next = std::move(next)](std::exception_ptr failure) {
            // The mark goes before `next` runs: the maintenance's own entry would otherwise make
            // requireNoUsers() fail when repair goes on to compaction.
            m_use.reset();
            // Rethrowing inside guarded() gives a failure of the steps the same message and
            // clean-up as one in the opening part, and `next` is then skipped. Capturing by
            // reference is enough, as guarded() calls the part before it returns.
            guarded([&failure, &next] {
                if (failure) {
                    std::rethrow_exception(failure);
                }
                next();
            });
        });
}

// An empty path in the settings means the default from localDatabasePath().
QString MaintenanceCommands::localPath() const {
    const QString& path = m_context.settings.current().LocalDatabasePath;
    return path.isEmpty() ? localDatabasePath() : path;
}

// m_stoppedScanning becomes true only if scanning was on before the call and is off after it. With
// scanning already off it stays false, and restartScanning() then does nothing.
bool MaintenanceCommands::stopGuard() {
    const bool wasScanning = m_scan.isScanning();
    if (!m_scan.StopBeforeDialog(false)) {
        return false;
    }
    m_stoppedScanning = wasScanning && !m_scan.isScanning();
    return true;
}

// Called on normal ends only; a failure leaves through guarded() without coming here. The flag is
// cleared first, so one stop leads to at most one restart.
void MaintenanceCommands::restartScanning() {
    if (m_stoppedScanning) {
        m_stoppedScanning = false;
        m_scan.ScanTog(true);
    }
}

bool MaintenanceCommands::ask(const QString& question) {
    return m_context.prompter.message(question, m_context.settings.current().AppTitle,
                                      PromptIcon::Question,
                                      PromptButtons::YesNo) == PromptAnswer::Yes;
}

void MaintenanceCommands::tell(const QString& text) {
    m_context.prompter.message(text, m_context.settings.current().AppTitle, PromptIcon::Information,
                               PromptButtons::Ok);
}

// The targets to refuse are registered first, so that requireBackupTarget() can reject the chosen
// file before the compaction question and before any work.
void MaintenanceCommands::backup() {
    auto db = std::make_shared<LocalDatabaseMaintenance>(localPath(), m_files);
    // Every other database the program uses is as unfit a target as the local one (a
    // shared database on a server is never the same as a file).
    const AppSettingsRecord& s = m_context.settings.current();
    if (s.IsDBShared) {
        db->protect(s.SharedDataBase, QStringLiteral("the shared database"));
    }
    db->protect(programFolder() + QStringLiteral("/accsys.mdb"), QStringLiteral("accsys.mdb"));
    db->protect(programFolder() + QStringLiteral("/CmdKeys.mdb"), QStringLiteral("CmdKeys.mdb"));
    if (!stopGuard()) {
        return;
    }
    const std::optional<QString> chosen = m_context.prompter.saveFileName(
        QStringLiteral("Save As"), QString(), QString(), QStringLiteral("mdb"));
    if (!chosen) {
        return; // a cancelled dialog ends the command without a word
    }
    const QString target = *chosen;
    db->requireBackupTarget(target);
    const bool compactFirst = ask(kCompactQuestion);
    // Only compaction needs the database to itself; a plain backup can run while others read it.
    if (compactFirst) {
        db->requireNoUsers();
    }
    runSteps(
        db, QStringLiteral("Backing up the database"),
        [db, compactFirst, target](const StepReport& report) {
            // If compaction throws, backupTo() is not reached and an existing file at the target
            // is left untouched.
            if (compactFirst) {
                db->compact(false, report);
            }
            db->backupTo(target, report);
        },
        [this, target] {
            tell(kBackupFinished + target);
            restartScanning();
        });
}

// The first check for users comes before the stop guard, so a refusal at that point leaves
// scanning as it was.
void MaintenanceCommands::compact() {
    auto db = std::make_shared<LocalDatabaseMaintenance>(localPath(), m_files);
    db->requireNoUsers();
    if (!stopGuard()) {
        return;
    }
    if (!ask(kCompactSureQuestion)) {
        restartScanning();
        return;
    }
    // Checked again because another part of the program may have opened the database while the
    // guard and the question were waiting.
    db->requireNoUsers();
    runSteps(
        db, QStringLiteral("Compacting the database"),
        [db](const StepReport& report) { db->compact(false, report); },
        [this] {
            tell(kCompactFinished);
            restartScanning();
        });
}

void MaintenanceCommands::repair() {
    auto db = std::make_shared<LocalDatabaseMaintenance>(localPath(), m_files);
    db->requireNoUsers();
    if (!stopGuard()) {
        return;
    }
    if (!ask(kRepairSureQuestion)) {
        restartScanning();
        return;
    }
    db->requireNoUsers();
    // Shared by the steps, which write the count, and the continuation, which reads it after they
    // have ended; a local variable would be gone by then.
    auto lost = std::make_shared<long long>(0);
    runSteps(
        db, QStringLiteral("Repairing the database"),
        [db, lost](const StepReport& report) { *lost = db->repair(report); },
        [this, db, lost] {
            if (*lost > 0) {
                tell(QStringLiteral("%1 damaged rows could not be read and are missing from the "
                                    "repaired database. The damaged file was kept as %2.")
                         .arg(*lost)
                         .arg(QDir::toNativeSeparators(db->damagedCopyPath())));
            }
            // Answering no ends the command without kRepairFinished, whose text also reports a
            // compaction.
            if (!ask(kCompactQuestion)) {
                restartScanning();
                return;
            }
            db->requireNoUsers();
            // A second round of steps started from within the continuation: it sets m_stepsStarted
            // again, so the command counts as running until the inner continuation ends. Passing
            // true to compact() keeps dbscanback.mdb, unlike the other commands, which pass false.
            runSteps(
                db, QStringLiteral("Compacting the database"),
                [db](const StepReport& report) { db->compact(true, report); },
                [this] {
                    tell(kRepairFinished);
                    restartScanning();
                });
        });
}

// The chosen file is checked twice before the question, for being the local database itself and
// for being a sound program database, so the user is never asked to confirm a file already known
// to be unusable.
void MaintenanceCommands::restore() {
    auto db = std::make_shared<LocalDatabaseMaintenance>(localPath(), m_files);
    db->requireNoUsers();
    if (!stopGuard()) {
        return;
    }
    const std::optional<QString> chosen = m_context.prompter.openFileName(
        QStringLiteral("Restore Data"), db->folder(),
        QStringLiteral("All Files (*.*)|*.*|Databases (*.mdb)|*.mdb"));
    if (!chosen) {
        return;
    }
    const QString source = *chosen;
    db->requireOtherFile(source, QStringLiteral("restored from itself"));
    LocalDatabaseMaintenance::requireProgramDatabase(source);
    if (!ask(restoreQuestion(source))) {
        restartScanning();
        return;
    }
    db->requireNoUsers();
    // Receives the path of the replaced database from the steps. It stays empty when there was
    // none to keep, and the final message then leaves out the sentence about it.
    auto kept = std::make_shared<QString>();
    runSteps(
        db, QStringLiteral("Restoring the database"),
        [db, kept, source](const StepReport& report) { *kept = db->restoreFrom(source, report); },
        [this, kept, source] {
            QString text =
                kRestoreFinished + QDir::toNativeSeparators(source) + QStringLiteral(".");
            if (!kept->isEmpty()) {
                text += QStringLiteral("\r\nYour previous database file was kept as %1; "
                                       "nothing of the program removes it.")
                            .arg(QDir::toNativeSeparators(*kept));
            }
            tell(text + QStringLiteral("\r\nThe restored settings take effect when the "
                                       "program starts again."));
            restartScanning();
        });
}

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

#include <QDir>
#include <QScopeGuard>

namespace {

// How the maintenance shows itself to other parts of the program while it works.
const QString kMaintenanceUser = QStringLiteral("the database maintenance");

} // namespace

MaintenanceCommands::MaintenanceCommands(ScanController& scan, MaintenanceWork& work,
                                         MaintenanceFiles& files)
    : m_scan(scan), m_work(work), m_files(files) {}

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

void MaintenanceCommands::runCommand(void (MaintenanceCommands::*body)()) {
    if (m_running) {
        return;
    }
    m_running = true;
    m_stoppedScanning = false;
    const auto done = qScopeGuard([this] { m_running = false; });
    try {
        (this->*body)();
    } catch (...) {
        const AppError e = currentErrorAsAppError();
        ignoringFailures([&e] {
            prompter().message(e.description, appSettings().AppTitle, PromptIcon::None,
                               PromptButtons::Ok);
        });
    }
}

QString MaintenanceCommands::localPath() const {
    const QString& path = appSettings().LocalDatabasePath;
    return path.isEmpty() ? localDatabasePath() : path;
}

bool MaintenanceCommands::stopGuard() {
    const bool wasScanning = m_scan.isScanning();
    if (!m_scan.StopBeforeDialog(false)) {
        return false;
    }
    m_stoppedScanning = wasScanning && !m_scan.isScanning();
    return true;
}

void MaintenanceCommands::restartScanning() {
    if (m_stoppedScanning) {
        m_stoppedScanning = false;
        m_scan.ScanTog(true);
    }
}

bool MaintenanceCommands::ask(const QString& question) {
    return prompter().message(question, appSettings().AppTitle, PromptIcon::Question,
                              PromptButtons::YesNo) == PromptAnswer::Yes;
}

void MaintenanceCommands::tell(const QString& text) {
    prompter().message(text, appSettings().AppTitle, PromptIcon::Information, PromptButtons::Ok);
}

void MaintenanceCommands::backup() {
    LocalDatabaseMaintenance db(localPath(), m_files);
    // Every other database the program uses is as unfit a target as the local one (a
    // shared database on a server is never the same as a file).
    const AppSettingsRecord& s = appSettings();
    if (s.IsDBShared) {
        db.protect(s.SharedDataBase, QStringLiteral("the shared database"));
    }
    db.protect(programFolder() + QStringLiteral("/accsys.mdb"), QStringLiteral("accsys.mdb"));
    db.protect(programFolder() + QStringLiteral("/CmdKeys.mdb"), QStringLiteral("CmdKeys.mdb"));
    if (!stopGuard()) {
        return;
    }
    const std::optional<QString> chosen = prompter().saveFileName(
        QStringLiteral("Save As"), QString(), QString(), QStringLiteral("mdb"));
    if (!chosen) {
        return; // a cancelled dialog ends the command without a word
    }
    const QString target = *chosen;
    db.requireBackupTarget(target);
    const bool compactFirst = ask(kCompactQuestion);
    if (compactFirst) {
        db.requireNoUsers();
    }
    {
        const DatabaseUse self(db.localPath(), kMaintenanceUser);
        m_work.run(QStringLiteral("Backing up the database"), [&](const StepReport& report) {
            if (compactFirst) {
                db.compact(false, report);
            }
            db.backupTo(target, report);
        });
    }
    tell(kBackupFinished + target);
    restartScanning();
}

void MaintenanceCommands::compact() {
    LocalDatabaseMaintenance db(localPath(), m_files);
    db.requireNoUsers();
    if (!stopGuard()) {
        return;
    }
    if (ask(kCompactSureQuestion)) {
        db.requireNoUsers();
        {
            const DatabaseUse self(db.localPath(), kMaintenanceUser);
            m_work.run(QStringLiteral("Compacting the database"),
                       [&](const StepReport& report) { db.compact(false, report); });
        }
        tell(kCompactFinished);
    }
    restartScanning();
}

void MaintenanceCommands::repair() {
    LocalDatabaseMaintenance db(localPath(), m_files);
    db.requireNoUsers();
    if (!stopGuard()) {
        return;
    }
    if (ask(kRepairSureQuestion)) {
        db.requireNoUsers();
        long long lost = 0;
        {
            const DatabaseUse self(db.localPath(), kMaintenanceUser);
            m_work.run(QStringLiteral("Repairing the database"),
                       [&](const StepReport& report) { lost = db.repair(report); });
        }
        if (lost > 0) {
            tell(QStringLiteral("%1 damaged rows could not be read and are missing from the "
                                "repaired database. The damaged file was kept as %2.")
                     .arg(lost)
                     .arg(QDir::toNativeSeparators(db.damagedCopyPath())));
        }
        if (ask(kCompactQuestion)) {
            db.requireNoUsers();
            {
                const DatabaseUse self(db.localPath(), kMaintenanceUser);
                m_work.run(QStringLiteral("Compacting the database"),
                           [&](const StepReport& report) { db.compact(true, report); });
            }
            tell(kRepairFinished);
        }
    }
    restartScanning();
}

void MaintenanceCommands::restore() {
    LocalDatabaseMaintenance db(localPath(), m_files);
    db.requireNoUsers();
    if (!stopGuard()) {
        return;
    }
    const std::optional<QString> chosen =
        prompter().openFileName(QStringLiteral("Restore Data"), db.folder(),
                                QStringLiteral("All Files (*.*)|*.*|Databases (*.mdb)|*.mdb"));
    if (!chosen) {
        return;
    }
    const QString source = *chosen;
    db.requireOtherFile(source, QStringLiteral("restored from itself"));
    LocalDatabaseMaintenance::requireProgramDatabase(source);
    if (ask(restoreQuestion(source))) {
        db.requireNoUsers();
        QString kept;
        {
            const DatabaseUse self(db.localPath(), kMaintenanceUser);
            m_work.run(QStringLiteral("Restoring the database"),
                       [&](const StepReport& report) { kept = db.restoreFrom(source, report); });
        }
        QString text = kRestoreFinished + QDir::toNativeSeparators(source) + QStringLiteral(".");
        if (!kept.isEmpty()) {
            text += QStringLiteral("\r\nYour previous database file was kept as %1; nothing "
                                   "of the program removes it.")
                        .arg(QDir::toNativeSeparators(kept));
        }
        tell(text + QStringLiteral("\r\nThe restored settings take effect when the program "
                                   "starts again."));
    }
    restartScanning();
}

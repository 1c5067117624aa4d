// The File menu's database maintenance commands: Backup, Compact, Repair and Restore, with
// the stop guard before them, their questions and messages through the prompter, and
// scanning switched on again after a normal end. They work on the local database only,
// also while a shared database is in use. Each command catches its own failures and shows
// the failure's description alone; scanning then stays off. A command asked for while one
// runs is not started. The long steps run through MaintenanceWork; the command goes on
// when they have ended, so a command runs until its last message is answered.
#pragma once

#include "maintenance/MaintenanceWork.h"
#include "store/DatabaseUse.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct AppContext;
class LocalDatabaseMaintenance;
class MaintenanceFiles;
class ScanController;

class MaintenanceCommands {
public:
    static inline const QString kCompactQuestion =
        QStringLiteral("Would you like to compact your database file?");
    static inline const QString kCompactSureQuestion =
        QStringLiteral("Are you sure you want to compact your database file?");
    static inline const QString kRepairSureQuestion =
        QStringLiteral("Are you sure you want to repair your database file?");
    static inline const QString kBackupFinished =
        QStringLiteral("Finished backing up database to ");
    static inline const QString kCompactFinished = QStringLiteral("Finished compacting database!");
    static inline const QString kRepairFinished =
        QStringLiteral("Finished repairing and compacting database!");
    static inline const QString kRestoreFinished =
        QStringLiteral("Finished restoring database from ");

    MaintenanceCommands(ScanController& scan, MaintenanceWork& work, MaintenanceFiles& files,
                        AppContext& context);

    void mnuFileBackup();
    void mnuFileCompact();
    void mnuFileRepair();
    void mnuFileRestore();

    bool isRunning() const { return m_running; }

    // The question before a restore replaces the database with `source`.
    static QString restoreQuestion(const QString& source);

private:
    // Runs one command: not while another runs; any failure shown as its description
    // alone, with scanning left off.
    void runCommand(void (MaintenanceCommands::*body)());
    // Runs one part of a command, showing its failure; the command ends with the part that
    // starts no long steps.
    void guarded(const std::function<void()>& part);
    // Runs the long steps while the database is marked as in use by the maintenance, then
    // `next` (unless the steps failed).
    void runSteps(const std::shared_ptr<LocalDatabaseMaintenance>& db, const QString& caption,
                  MaintenanceSteps steps, std::function<void()> next);
    void backup();
    void compact();
    void repair();
    void restore();
    // The stop guard: true when the command may go on; remembers whether it stopped
    // scanning.
    bool stopGuard();
    void restartScanning();
    bool ask(const QString& question);
    void tell(const QString& text);
    QString localPath() const;

    ScanController& m_scan;
    MaintenanceWork& m_work;
    MaintenanceFiles& m_files;
    AppContext& m_context;
    std::optional<DatabaseUse> m_use;
    bool m_running = false;
    bool m_stepsStarted = false;
    bool m_stoppedScanning = false;
};

// A program folder with its delivered databases, scanning on a pseudo-terminal, scripted
// answers and the maintenance commands over a file layer the test may make fail.
#pragma once

#include "PtyPair.h"
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"
#include "core/AppError.h"
#include "core/AppSettings.h"
#include "maintenance/MaintenanceCommands.h"
#include "maintenance/MaintenanceFiles.h"
#include "maintenance/MaintenanceWork.h"
#include "scan/RecordingKeystrokeOutput.h"
#include "scan/ScanController.h"
#include "store/Database.h"
#include "store/SettingsStore.h"
#include "ui/common/AppContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// The real file layer, failing once at the chosen call of one operation (counted from 1).
// A failing copy leaves half a file behind, as a full disk does.
class FailingFiles : public MaintenanceFiles {
public:
    // Must be one of the names that the overrides pass to hit(). Until a test sets it no name
    // matches, and the calls go through to the real layer.
    QString failOp;
    // Counted over the life of the object, not per command, so with 2 the second call may fall in
    // a later command. It must be 1 or more, because the counter is raised before it is compared.
    int failAt = 1;
    // Becomes the text of the thrown AppError, which FailureTest expects as the whole message.
    QString description = QStringLiteral("The disk is full.");
    // Runs after a successful copy through the engine (to spoil it).
    std::function<void(const QString& target)> afterVacuum;

    // The broken target is written before the throw, so the caller has a file to clear away that
    // exists but is no database. The base class is called by its qualified name, since a plain
    // call would come back to this override.
    void vacuumInto(const QString& source, const QString& target) override {
        if (hit(QStringLiteral("vacuumInto"))) {
            QFile half(target);
            if (half.open(QIODevice::WriteOnly)) {
                half.write(QByteArray(1000, 'x'));
            }
            // Throws, so neither the real copy nor afterVacuum runs; unwinding destroys half,
            // which closes the file.
            fail();
        }
        MaintenanceFiles::vacuumInto(source, target);
        if (afterVacuum) {
            afterVacuum(target);
        }
    }
    // The copy from an open connection shares its operation name with the overload above, so calls
    // of both count towards the same failAt.
    void vacuumInto(Database& source, const QString& target) override {
        if (hit(QStringLiteral("vacuumInto"))) {
            QFile half(target);
            if (half.open(QIODevice::WriteOnly)) {
                half.write(QByteArray(1000, 'x'));
            }
            fail();
        }
        MaintenanceFiles::vacuumInto(source, target);
        if (afterVacuum) {
            afterVacuum(target);
        }
    }
    // Fails like the copies through the engine, with half a file at target, but has no hook after
    // success: afterVacuum cannot spoil a copy made here.
    void copyProgramRows(const QString& source, const QString& target) override {
        if (hit(QStringLiteral("copyProgramRows"))) {
            QFile half(target);
            if (half.open(QIODevice::WriteOnly)) {
                half.write(QByteArray(1000, 'x'));
            }
            fail();
        }
        MaintenanceFiles::copyProgramRows(source, target);
    }
    long long repairInPlace(const QString& path) override {
        if (hit(QStringLiteral("repairInPlace"))) {
            fail();
        }
        return MaintenanceFiles::repairInPlace(path);
    }
    // From here on the overrides throw before the real operation is entered and write nothing, so
    // a file at the destination is left just as the caller had it.
    void copyFile(QFile& from, const QString& to) override {
        if (hit(QStringLiteral("copyFile"))) {
            fail();
        }
        MaintenanceFiles::copyFile(from, to);
    }
    void linkOrCopy(QFile& from, const QString& to) override {
        if (hit(QStringLiteral("linkOrCopy"))) {
            fail();
        }
        MaintenanceFiles::linkOrCopy(from, to);
    }
    // Fails before a file is made, so the caller gets no name and has nothing of this step to
    // remove.
    QString makeTempFile(const QString& folder, const QString& prefix) override {
        if (hit(QStringLiteral("makeTempFile"))) {
            fail();
        }
        return MaintenanceFiles::makeTempFile(folder, prefix);
    }
    void copyMode(const QString& from, const QString& to) override {
        if (hit(QStringLiteral("copyMode"))) {
            fail();
        }
        MaintenanceFiles::copyMode(from, to);
    }
    void syncFile(const QString& path) override {
        if (hit(QStringLiteral("syncFile"))) {
            fail();
        }
        MaintenanceFiles::syncFile(path);
    }
    void syncFolder(const QString& folder) override {
        if (hit(QStringLiteral("syncFolder"))) {
            fail();
        }
        MaintenanceFiles::syncFolder(folder);
    }
    // On failure from is still there and to is untouched, so removing from is left to the caller.
    void replace(const QString& from, const QString& to) override {
        if (hit(QStringLiteral("replace"))) {
            fail();
        }
        MaintenanceFiles::replace(from, to);
    }

private:
    // The && stops at a name that does not match, so the counter moves for failOp alone. With
    // "syncFile" and 2, the first call compares 1 == 2, the second 2 == 2 and fails, the third 3
    // == 2: the failure comes once. An override must call this once per call, or the counts in the
    // step cases no longer fit.
    bool hit(const QString& op) { return op == failOp && ++m_calls == failAt; }
    // As this does not return, makeTempFile and repairInPlace need no value to hand back after it.
    [[noreturn]] void fail() { throw AppError(ErrNo::kDeviceIoError, description); }
    // Nothing sets it back, so a test that changes failOp midway goes on from the count already
    // reached.
    int m_calls = 0;
};

class MaintenanceFixture : public ::testing::Test {
public:
    void SetUp() override {
        // A failed ASSERT leaves SetUp at once with scan and commands still null. GoogleTest then
        // skips the test body but still calls TearDown, which is why that one tests scan.
        ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
        scan = std::make_unique<ScanController>(keys, SettingsStore::instance(), prompts);
        commands = std::make_unique<MaintenanceCommands>(*scan, work, files, context);
        fillTranslations(2000);
        // Taking out the rows with even rowids leaves unused space in the pages and gaps in the
        // numbering, so a compaction has something to do.
        sql(QStringLiteral("DELETE FROM tblScanReturn WHERE rowid % 2 = 0"));
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: commands was built on *scan and goes first, then
        // the controller is shut down while it is still whole, and it is gone before the members
        // it was given.
        commands.reset();
        if (scan) {
            scan->shutdown();
        }
        scan.reset();
    }

    QString dbPath() const { return folder.filePath(QStringLiteral("dbscan.mdb")); }
    // A repair with compaction leaves its working copy here; leftovers() reports it by its prefix.
    QString backPath() const { return folder.filePath(QStringLiteral("dbscanback.mdb")); }

    // The connection is local to the call, so the fixture holds none open when a command replaces
    // the file. Without a path it works on the program folder's database.
    void sql(const QString& text, const QString& path = QString()) {
        Database db = Database::open(path.isEmpty() ? dbPath() : path);
        db.execute(text);
    }

    void fillTranslations(int rows, const QString& path = QString()) {
        Database db = Database::open(path.isEmpty() ? dbPath() : path);
        // One transaction for all the rows; otherwise SQLite would commit each insert by itself,
        // which is slow for 2000 of them.
        Database::Transaction tx(db);
        Statement ins = db.prepare(QStringLiteral(
            "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) VALUES (?1, ?2, "
            "?3, ?4)"));
        for (int i = 0; i < rows; ++i) {
            // SQLite refuses to bind to a statement that has been stepped and not reset, so this
            // comes first in the loop.
            ins.reset();
            // Padded to six digits: 42 gives SCAN000042.
            ins.bind(1, QStringLiteral("SCAN%1").arg(i, 6, 10, QLatin1Char('0')));
            ins.bind(2, QStringLiteral("Item %1").arg(i));
            ins.bind(3, QStringLiteral("Description of item %1 ").arg(i).repeated(3));
            // Rows 0, 7, 14 and so on get a null Unit and the others a number (row 1 gets 2.0), so
            // comparisons through dump() cover nulls too.
            ins.bind(4, i % 7 == 0 ? QVariant() : QVariant(1.0 + i));
            ins.step();
        }
        tx.commit();
    }

    // Every row of every table, in table and row order: what "the same data" means.
    static QStringList dump(const QString& path) {
        // Sorting by rowid makes the result independent of where the rows lie in the file. The
        // rowid itself is not printed unless a column stands for it, so a rebuilt file that
        // numbers its rows anew in the same order counts as equal.
        Database db = Database::open(path);
        QStringList out;
        for (const QString& table : db.tableNames()) {
            out << QStringLiteral("== ") + table;
            Statement st =
                db.prepare(QStringLiteral("SELECT * FROM [%1] ORDER BY rowid").arg(table));
            const int columns = static_cast<int>(db.fields(table).size());
            while (st.step()) {
                QStringList row;
                for (int c = 0; c < columns; ++c) {
                    const QVariant v = st.column(c);
                    // toString() gives the same text for a null and an empty string, so a null is
                    // spelled out to keep the two apart.
                    row << (v.isNull() ? QStringLiteral("<null>") : v.toString());
                }
                out << row.join(u'|');
            }
        }
        return out;
    }

    // A file that cannot be opened gives an empty array, just as an empty file does.
    static QByteArray bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QString integrity(const QString& path) {
        Database db = Database::open(path);
        Statement st = db.prepare(QStringLiteral("PRAGMA integrity_check"));
        // SQLite returns the single row "ok" for a sound file and otherwise a row per problem, so
        // the first row is enough to compare with "ok".
        return st.step() ? st.column(0).toString() : QString();
    }

    // Names in a folder that maintenance may have left behind: hidden work files and the
    // working copy.
    static QStringList leftovers(const QString& dir) {
        QStringList found;
        // Names that start with a dot are listed only with QDir::Hidden. The prefix dbscanback
        // leaves dbscan.mdb, dbscandamaged.mdb and the dbscan-before-restore files out of the
        // result, while dbscan.mdb-journal is caught by its ending.
        for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
            if (name.startsWith(u'.') || name.startsWith(QStringLiteral("dbscanback")) ||
                name.endsWith(QStringLiteral("-journal"))) {
                found << name;
            }
        }
        return found;
    }

    // Scanning on, with the scanner on a pseudo-terminal as port 7.
    void startScanning() {
        pty.emplace();
        ASSERT_TRUE(pty->isOpen()) << pty->errorText().toStdString();
        QFile ini(folder.filePath(QStringLiteral("transltr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("COM7=%1\n").arg(pty->slavePath()).toUtf8());
        // Closing writes the buffered line out; it has to be in the file before configurePort()
        // runs, as it is what ties port 7 to the pseudo-terminal.
        ini.close();
        appSettings().ComPort = QStringLiteral("7");
        appSettings().PortSetting = QStringLiteral("9600,N,8,1");
        scan->configurePort();
        scan->cmdScan_Click();
        ASSERT_TRUE(scan->isScanning());
    }

    // Declared first and so destroyed last, after the members that may still have files open in
    // the folder.
    TempProgramFolder folder;
    ScriptedPrompter prompts;
    // Built from prompts, which must therefore be declared before it.
    AppContext context{SettingsStore::instance(), prompts};
    RecordingKeystrokeOutput keys;
    std::optional<PtyPair> pty;
    std::unique_ptr<ScanController> scan;
    DirectWork work;
    FailingFiles files;
    std::unique_ptr<MaintenanceCommands> commands;
};

// Scripted ahead of a command's own questions while scanning is on. A command refused because the
// database is in use does not get as far as asking it.
inline const QString kStopQuestion = QStringLiteral("Scanning must be stopped to continue.");

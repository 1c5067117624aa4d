// A main window with its tray window, scanning state and keystroke recorder on a fresh
// copy of the delivered databases, for the main window and tray tests.
#pragma once

#include "PtyPair.h"
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"
#include "scan/RecordingKeystrokeOutput.h"
#include "scan/ScanController.h"
#include "store/Database.h"
#include "store/SettingsStore.h"
#include "ui/common/AppContext.h"
#include "ui/main/frmMain.h"
#include "ui/tray/frmTaskbar.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// Processes events until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 3000) {
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so a timeout of 0 still gives it one chance,
    // and a condition that already holds returns without processing any event.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns at once when nothing is pending; the short sleep keeps the loop
        // from spinning.
        QThread::msleep(2);
    }
    return true;
}

class MainWindowFixture : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
        FeatureWindows::clearAll();
        scan = std::make_unique<ScanController>(keys, SettingsStore::instance(), prompts);
        // The order follows the references: the main window needs the controller, the tray window
        // needs both. The main window learns of the tray only afterwards, through setTaskbar(), as
        // neither could be built first if each wanted the other.
        main = std::make_unique<frmMain>(*scan);
        tray = std::make_unique<frmTaskbar>(*main, *scan, frmTaskbar::TrayMode::Available);
        main->setTaskbar(tray.get());
        tray->Form_Load();
    }

    void TearDown() override {
        // Reverse order of SetUp(), so that no window outlives an object it was built on. When
        // SetUp() stopped at its first check the pointers are null, and reset() does nothing.
        tray.reset();
        main.reset();
        scan.reset();
        FeatureWindows::clearAll();
    }

    QString dbPath() const { return folder.filePath(QStringLiteral("dbscan.mdb")); }

    void sql(const QString& text) {
        Database db = Database::open(dbPath());
        db.execute(text);
        db.close();
    }

    // Name -> Use of every stored pattern (-1 for no value).
    QMap<QString, int> uses() {
        QMap<QString, int> result;
        Database db = Database::open(dbPath());
        Recordset rs = db.openRecordset(QStringLiteral("SELECT Name, Use FROM tblAppendStr"),
                                        RecordsetType::Snapshot);
        while (!rs.atEOF()) {
            const QVariant use = rs.value(QStringLiteral("Use"));
            // Names are the keys, so of two rows with the same name the later one read wins.
            result.insert(rs.value(QStringLiteral("Name")).toString(),
                          use.isNull() ? -1 : use.toInt());
            rs.MoveNext();
        }
        return result;
    }

    // The scanner on a pseudo-terminal as port 7.
    void useScannerPort() {
        // A second call replaces the earlier pair and thereby closes its master.
        pty.emplace();
        ASSERT_TRUE(pty->isOpen()) << pty->errorText().toStdString();
        QFile ini(folder.filePath(QStringLiteral("transltr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("COM7=%1\n").arg(pty->slavePath()).toUtf8());
        ini.close();
        // The number has to match the COM7 line above: the setting picks the port, and the line,
        // for example COM7=/dev/pts/3, says which device that is.
        sql(QStringLiteral("UPDATE tblSettings SET ComPort = '7'"));
    }

    template <typename T>
    T* find(const QString& name) const {
        T* w = main->findChild<T*>(name);
        // A missing control is reported here and then returned as nullptr.
        EXPECT_NE(w, nullptr) << "no control " << name.toStdString();
        return w;
    }
    QAction* trayItem(const QString& name) const {
        QAction* a = tray->menuItem(name);
        EXPECT_NE(a, nullptr) << "no tray item " << name.toStdString();
        return a;
    }
    QString caption() const { return find<QPushButton>(QStringLiteral("cmdScan"))->text(); }

    // A user's pick in the pattern list.
    void pickPattern(const QString& name) {
        auto* list = find<QComboBox>(QStringLiteral("CmbApStr"));
        const int index = list->findText(name);
        ASSERT_GE(index, 0) << "no pattern " << name.toStdString();
        list->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand.
        Q_EMIT list->activated(index);
    }

    // Declared first, so the folder is there before the other members are built and goes after
    // them.
    TempProgramFolder folder;
    ScriptedPrompter prompts;
    // The services the windows are handed: the program's settings and the prompts above.
    AppContext context{SettingsStore::instance(), prompts};
    // Handed to the controller in SetUp(), so it stands before `scan` and is destroyed after it.
    RecordingKeystrokeOutput keys;
    // Empty until useScannerPort() is called.
    std::optional<PtyPair> pty;
    std::unique_ptr<ScanController> scan;
    std::unique_ptr<frmMain> main;
    std::unique_ptr<frmTaskbar> tray;
};

// The system settings' decisions without the dialog: what a load tells and takes into the
// running settings, which changes count as unsaved, what Save stores and tells the main
// window, and an accounting system saved elsewhere. On copies of the delivered databases.
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"

#include "core/AppSettings.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "store/SettingsStore.h"
#include "ui/settings/SetupController.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives the settings controller without a dialog and records what comes out of it. Signals of the
// controller append to "told" and the main-window links append to "linked", so a test can compare
// content and order in one list. The running settings "current" are shared by the store and the
// tests, while sql() and stored() go to the database file itself. A test prepares the row, scripts
// the prompts it expects, calls the controller, then compares the logs, the row and the running
// settings.
class SetupControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its databases.
        ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
        // The flag is written as a number, so a path "far.mdb" that is not shared is logged as
        // "shared far.mdb 0".
        QObject::connect(&controller, &SetupController::sharedShown,
                         [this](const QString& path, bool on) {
                             told.append(QStringLiteral("shared %1 %2").arg(path).arg(on));
                         });
        QObject::connect(&controller, &SetupController::accountingShown,
                         [this](const QString& name) { told.append("accounting " + name); });
        QObject::connect(&controller, &SetupController::patternShown,
                         [this](const QString& pattern) { told.append("pattern " + pattern); });
    }
    void sql(const QString& statement) {
        Database db = Database::open(localDatabasePath());
        db.execute(statement);
    }
    // Reads through a connection of its own, so the answer comes from the file and not from the
    // running settings. Without a row the result is an invalid QVariant, which toInt() turns into
    // 0 and toString() into an empty string.
    QVariant stored(const QString& field) {
        Database db = Database::open(localDatabasePath());
        Recordset rs = db.openRecordset(QStringLiteral("SELECT * FROM tblSettings"));
        return rs.atEOF() ? QVariant() : rs.value(field);
    }

    TempProgramFolder folder;
    ScriptedPrompter prompts;
    // Members are built in the order they are declared: the record has to come before the store
    // that is given it, and store and prompts before the controller.
    AppSettingsRecord current;
    SettingsStore store{current};
    QStringList linked;
    SetupController controller{
        store, prompts,
        SetupLinks{.showAccounting = [this](const QString& n) { linked.append("acc " + n); },
                   .showPattern = [this](const QString& p) { linked.append("pattern " + p); }}};
    QStringList told;
};

TEST_F(SetupControllerTest, LoadTellsTheRowFieldByFieldAndStopsAtTheFirstMissingValue) {
    sql(QStringLiteral("UPDATE tblSettings SET Accounting = 'Peachtree', Append = '<RetVal>', "
                       "autostart = -1, ComPort = '7', PortSetting = '4800,E,7,1'"));
    // Set in the running settings and not in the row, so the expected "far.mdb" shows where the
    // told path comes from.
    current.SharedDataBase = QStringLiteral("far.mdb");
    controller.load();
    EXPECT_EQ(told, QStringList({"shared far.mdb 0", "accounting Peachtree", "pattern <RetVal>"}));
    EXPECT_EQ(current.Accounting, QStringLiteral("Peachtree"));
    EXPECT_EQ(current.ComPort, QStringLiteral("7"));
    EXPECT_EQ(current.PortSetting, QStringLiteral("4800,E,7,1"));
    EXPECT_TRUE(current.autostart);

    // No accounting system stored: what came before it is told and taken, nothing after.
    told.clear();
    // The autostart value changes along with the missing name, which shows how far the load gets:
    // autostart goes from true to false before the exception, while Accounting keeps "Peachtree"
    // from the first load.
    sql(QStringLiteral("UPDATE tblSettings SET Accounting = NULL, autostart = 0"));
    EXPECT_THROW(controller.load(), AppError);
    EXPECT_EQ(told, QStringList({"shared far.mdb 0"}));
    EXPECT_FALSE(current.autostart);
    EXPECT_EQ(current.Accounting, QStringLiteral("Peachtree"));

    // No row: nothing is told.
    told.clear();
    sql(QStringLiteral("DELETE FROM tblSettings"));
    // An empty table is no error, unlike a row with a missing value: the load returns without
    // throwing.
    controller.load();
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(SetupControllerTest, EveryFieldThatDiffersFromTheSavedValuesIsAnUnsavedChange) {
    const SetupValues saved{.accounting = "QuickBooks",
                            .autostart = false,
                            .shared = true,
                            .path = "/data/shared.mdb",
                            .pattern = "<RetVal>"};
    controller.markSaved(saved);
    EXPECT_EQ(controller.state(saved), SetupController::State::Saved);
    // Each entry alters one field. The first differs from the saved name in case alone,
    // "quickbooks" against "QuickBooks", so the comparison has to be case-sensitive.
    const std::vector<std::function<void(SetupValues&)>> changes = {
        [](SetupValues& v) { v.accounting = "quickbooks"; },
        [](SetupValues& v) { v.autostart = true; },
        [](SetupValues& v) { v.shared = false; },
        [](SetupValues& v) { v.path = "/data/other.mdb"; },
        [](SetupValues& v) { v.pattern = "<RetVal>~"; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A fresh copy for each round keeps an earlier change from hiding a field that is not
        // compared.
        SetupValues shown = saved;
        changes[i](shown);
        EXPECT_EQ(controller.state(shown), SetupController::State::Changed) << "change " << i;
    }
}

TEST_F(SetupControllerTest, SaveStoresTheRowTellsTheMainWindowAndCountsAsSaved) {
    const SetupValues shown{.accounting = "Peachtree",
                            .autostart = true,
                            .shared = false,
                            .path = "",
                            .pattern = "<RetVal>{TAB}"};
    controller.save(shown);
    EXPECT_EQ(stored(QStringLiteral("Accounting")).toString(), QStringLiteral("Peachtree"));
    // True is stored as -1, the same value the load test writes for a ticked autostart.
    EXPECT_EQ(stored(QStringLiteral("autostart")).toInt(), -1);
    EXPECT_EQ(stored(QStringLiteral("Append")).toString(), QStringLiteral("<RetVal>{TAB}"));
    EXPECT_EQ(linked, QStringList({"acc Peachtree", "pattern <RetVal>{TAB}"}));
    EXPECT_EQ(current.Accounting, QStringLiteral("Peachtree"));
    // The test doesn't call markSaved() here; save() itself has to make the shown values the new
    // baseline.
    EXPECT_EQ(controller.state(shown), SetupController::State::Saved);
}

TEST_F(SetupControllerTest, AnInvalidSharedDatabaseIsToldAndStoredAsNotShared) {
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    // The prompt is scripted before save(), because the message is answered while save() is still
    // running.
    prompts.expectMessage(QStringLiteral("Is Not a Valid Shared Database"), PromptAnswer::Ok);
    const SetupValues shown{
        .accounting = "QuickBooks", .shared = true, .path = path, .pattern = "<RetVal>"};
    controller.save(shown);
    EXPECT_EQ(prompts.shown().front().title, current.AppTitle);
    // The values passed in have shared = true, yet both the row and the running settings end up
    // not shared.
    EXPECT_EQ(stored(QStringLiteral("IsDBShared")).toInt(), 0);
    EXPECT_FALSE(current.IsDBShared);
    // The box keeps what the user chose: it is no unsaved change.
    EXPECT_EQ(controller.state(shown), SetupController::State::Saved);
}

TEST_F(SetupControllerTest, AnAccountingSystemSavedElsewhereReplacesOnlyAnUntouchedName) {
    QStringList saved;
    QObject::connect(&controller, &SetupController::accountingSaved,
                     [&saved](const QString& name) { saved.append(name); });
    controller.markSaved({.accounting = "QuickBooks", .path = "", .pattern = "<RetVal>"});
    // Saved through the store, not the controller, as another user of the same store would do it.
    // The controller has to pass the name on through its own signal.
    ASSERT_TRUE(store.saveSystem({.Accounting = "Peachtree", .Append = "<RetVal>"}));
    EXPECT_EQ(saved, QStringList({"Peachtree"}));

    struct Case {
        QString shown;
        bool replaced;
    };
    // With "QuickBooks" as the baseline, a box still showing "QuickBooks" is untouched and takes
    // the new name; "Typed Here" is the user's own entry and stays.
    for (const Case& c : {Case{"QuickBooks", true}, Case{"Typed Here", false}}) {
        // The baseline is put back in each round, since followSavedAccounting() moves it to
        // "Peachtree".
        controller.markSaved({.accounting = "QuickBooks", .path = "", .pattern = "<RetVal>"});
        EXPECT_EQ(controller.followSavedAccounting("Peachtree", c.shown), c.replaced)
            << c.shown.toStdString();
        // The baseline moves in both cases, even when the shown name is kept. "Typed Here" is then
        // compared with "Peachtree" and still counts as unsaved.
        EXPECT_EQ(controller.saved().accounting, QStringLiteral("Peachtree"));
        const SetupValues shown{.accounting = c.replaced ? QStringLiteral("Peachtree") : c.shown,
                                .path = "",
                                .pattern = "<RetVal>"};
        EXPECT_EQ(controller.state(shown),
                  c.replaced ? SetupController::State::Saved : SetupController::State::Changed);
    }
}

TEST_F(SetupControllerTest, BrowsingStartsAtAnExistingFileAndTrimsTheChoice) {
    const QString existing = localDatabasePath();
    prompts.expectOpenFile(QStringLiteral("  /mnt/share/dbscan.mdb "));
    EXPECT_EQ(controller.chooseSharedFile(existing), QStringLiteral("/mnt/share/dbscan.mdb"));
    EXPECT_EQ(prompts.shown().back().folder, existing);
    // An empty answer is a file dialog left without a choice, and it comes back as nullopt rather
    // than as an empty path. The missing start file gives the dialog no starting folder.
    prompts.expectOpenFile(std::nullopt);
    EXPECT_EQ(controller.chooseSharedFile(QStringLiteral("/nowhere/x.mdb")), std::nullopt);
    EXPECT_TRUE(prompts.shown().back().folder.isEmpty());
}

} // namespace

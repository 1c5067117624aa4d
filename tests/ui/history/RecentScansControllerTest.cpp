// The recent scans window's commands without a window: which selections can be mapped,
// clearing only after a Yes, and a list that cannot be saved told with the file's name.
#include "ui/history/RecentScansController.h"

#include "ScriptedPrompter.h"
#include "core/AppError.h"
#include "core/AppSettings.h"
#include "scan/ScanHistory.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The length is given apart from the text so that a test can describe a scan of which only the
// beginning was kept.
ScanRecord record(ScanHistoryOutcome outcome, const QString& scan, qsizetype length) {
    ScanRecord r;
    r.scan = scan;
    r.scanLength = length;
    r.outcome = outcome;
    return r;
}

TEST(RecentScansControllerTest, OnlyOneWholeScanThatWasNotInTheTableCanBeMapped) {
    const ScanRecord missing = record(ScanHistoryOutcome::NotInTable, QStringLiteral("A1"), 2);
    // Two characters kept of a scan of 5000: mapping it would store an entry for "A1", which isn't
    // what was scanned.
    const ScanRecord cut = record(ScanHistoryOutcome::NotInTable, QStringLiteral("A1"), 5000);
    const ScanRecord found = record(ScanHistoryOutcome::Translated, QStringLiteral("B2"), 2);
    const ScanRecord wedge = record(ScanHistoryOutcome::Wedge, QStringLiteral("C3"), 2);
    struct Case {
        const char* name;
        QList<const ScanRecord*> selected;
        bool map;
    };
    // The two-row case selects the same mappable record twice, so only the number of rows can be
    // the reason for refusing it. Copying has no such limits and needs just one selected row of
    // any outcome.
    const Case cases[] = {
        {"one missing", {&missing}, true},         {"a scan cut short", {&cut}, false},
        {"found in the table", {&found}, false},   {"typed in wedge mode", {&wedge}, false},
        {"two rows", {&missing, &missing}, false}, {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecentScansController::canMap(c.selected), c.map) << c.name;
        EXPECT_EQ(RecentScansController::canCopy(c.selected), !c.selected.isEmpty()) << c.name;
    }
    // A header and one line for each record, in the order given, make three. The last line ends in
    // a newline too, and SkipEmptyParts drops the empty piece after it.
    const QStringList lines =
        RecentScansController::copyText({&missing, &found}).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("A1")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("B2")));
}

TEST(RecentScansControllerTest, ClearsAfterYesAndTellsAFileThatCannotBeWritten) {
    ScanHistory history;
    ScriptedPrompter prompts;
    AppSettingsRecord settings;
    RecentScansController controller(history, prompts, settings);
    controller.clear(); // nothing to clear: no question
    EXPECT_TRUE(prompts.shown().empty());

    history.appendTyped(QStringLiteral("A1"), QStringLiteral("Item"), 1.0,
                        ScanHistoryOutcome::Translated);
    EXPECT_TRUE(controller.canClearOrSave());
    // After No the list must be untouched; the same list is then used for the failed save and the
    // final clearing.
    prompts.expectMessage(QStringLiteral("Clear the list of recent scans?"), PromptAnswer::No);
    controller.clear();
    EXPECT_FALSE(history.isEmpty());

    QTemporaryDir dir;
    // The folder "missing" is never made, so the file cannot be opened for writing.
    const QString target = dir.filePath(QStringLiteral("missing/RecentScans.csv"));
    prompts.expectSaveFile(target);
    // Without a window the controller doesn't show the failure itself: saveAs() throws, and the
    // caller has to tell the user. Returning normally is therefore a failed test.
    try {
        controller.saveAs();
        ADD_FAILURE() << "a file in a missing folder was written";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.description.contains(QStringLiteral("RecentScans.csv")))
            << e.description.toStdString();
    }

    prompts.expectMessage(QStringLiteral("Clear the list of recent scans?"), PromptAnswer::Yes);
    controller.clear();
    EXPECT_TRUE(history.isEmpty());
    // Each scripted answer was used, so both questions about clearing and the file dialog did come
    // up.
    EXPECT_EQ(prompts.pending(), 0u);
}

} // namespace

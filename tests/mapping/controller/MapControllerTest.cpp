// The mapping window's controller on its own: the source kind and what the QuickBooks link
// keeps of it, the remembered choices it stores, and an update of the translation table run,
// stopped and finished through its states, on a fresh copy of the delivered databases.
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"

#include "core/AppSettings.h"
#include "import/SourceFormats.h"
#include "mapping/MapController.h"
#include "mapping/quickbooks/QuickBooksLink.h"
#include "store/Database.h"
#include "store/SettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Calls the controller directly, with no window: requests go in through its methods, and its
// signals are gathered in the fixture for the checks. An update is started from a complete
// request, runs on after the call returns and reports back while the test processes events, so its
// result is read only after waitEnded. Questions to the user go to a scripted prompter, and each
// answer is set before the call that asks.
const QString kUpdated = QStringLiteral("The Translation Table Updated Successfully");

// Holds one controller and what it has signalled. The outcome is never cleared, so a case can wait
// for one run only.
class MapControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
        // The settings object is shared and the cases change it, so each case starts from a known
        // value.
        appSettings().Accounting = QStringLiteral("Custom Text File");
        // The states are gathered in order, since the end state alone would not show which ones a
        // run went through.
        QObject::connect(&controller, &MapController::stateChanged,
                         [this](MapController::State s) { states.push_back(s); });
        QObject::connect(&controller, &MapController::workEnded,
                         [this](MapController::Outcome o) { outcome = o; });
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f goes out of scope, so the bytes are written out before
        // anything reads the path.
        f.write(bytes);
        return path;
    }

    bool waitEnded() {
        const QDeadlineTimer deadline(20000);
        // Both conditions are needed: the controller has to be idle and its outcome has to have
        // arrived, and this does not rely on which comes first.
        while (controller.isWorking() || !outcome) {
            if (deadline.hasExpired()) {
                return false;
            }
            // Lets the controller's queued events be delivered; without it the loop would only
            // sleep until the deadline.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return true;
    }

    // Opens the database afresh on each call, so it counts what is stored and not what a running
    // update may hold.
    qint64 entries() {
        Database db = Database::open(folder.filePath(QStringLiteral("dbscan.mdb")));
        Recordset rs = db.openRecordset(QStringLiteral("SELECT COUNT(*) FROM tblScanReturn"));
        return rs.value(0).toLongLong();
    }

    ImportRequest csvRequest(const QString& path) {
        ImportRequest r;
        // More than a lookup: the controller also keeps the kind and may clear the company in the
        // QuickBooks link.
        r.kind = controller.decideSource(path);
        r.source = path;
        r.accounting = controller.accountingSystem();
        r.localPath = MapController::localPath();
        r.accsysPath = MapController::accsysPath();
        return r;
    }

    // Members are built in this order and destroyed in reverse: the context needs the store and
    // the prompter, and the controller needs the context.
    TempProgramFolder folder;
    ScriptedPrompter prompts;
    SettingsStore store{appSettings()};
    AppContext context{store, prompts};
    MapController controller{context};
    std::vector<MapController::State> states;
    std::optional<MapController::Outcome> outcome;
};

// A source name under an accounting system, with the kind it has to give.
struct SourceCase {
    const char* accounting;
    const char* text;
    int kind;
    const char* company; // what the QuickBooks link names afterwards
};

TEST_F(MapControllerTest, TheSourceNameDecidesTheKindAndOnlyACompanyStaysInTheLink) {
    // Only the last extension counts, in any case of letters, so "items.iif.bak" is no known kind.
    // Text files are taken under either system tried here, while .qbw and .qbxml need QuickBooks.
    const SourceCase cases[] = {
        {"QuickBooks", "/data/shop.qbw", SourceKind::kQuickBooks, "/data/shop.qbw"},
        {"QuickBooks", "/data/shop.QbXml", SourceKind::kQuickBooks, "/data/shop.QbXml"},
        {"QuickBooks", "/data/items.IIF", SourceKind::kIif, ""},
        {"QuickBooks", "/data/items.iif.bak", SourceKind::kNone, ""},
        {"Custom Text File", "/data/items.csv", SourceKind::kComma, "kept"},
        {"QuickBooks", "/data/items.Txt", SourceKind::kTab, "kept"},
        {"Custom Text File", "/data/shop.qbxml", SourceKind::kNone, ""},
        {"Peachtree", "/data/company.qbw", SourceKind::kNone, ""},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.text);
        appSettings().Accounting = QString::fromLatin1(c.accounting);
        // Set anew in each round to tell three results apart: a company replaces it, a text file
        // leaves "kept", and an IIF file or an unknown kind clears it.
        quickBooksLink().CompanyFile = QStringLiteral("kept");
        EXPECT_EQ(controller.decideSource(QString::fromLatin1(c.text)), c.kind);
        EXPECT_EQ(controller.sourceKind(), c.kind);
        EXPECT_EQ(quickBooksLink().CompanyFile, QString::fromLatin1(c.company));
    }
}

// One call that stores choices, with what the settings row has to hold afterwards.
struct ChoiceCase {
    const char* name;
    QString source;
    QString scan; // a null text: nothing worth remembering was shown
    bool closing;
    QVariant storedSource;
    QVariant storedScan;
};

TEST_F(MapControllerTest, TheRememberedChoicesNeverStoreABlankOrAPlaceholder) {
    // An empty or blank text is stored as a single space and " Name " is trimmed to "Name". A null
    // scan text is different from an empty one: it leaves the stored "kept" alone.
    const ChoiceCase cases[] = {
        {"update", QStringLiteral("/d/a.csv"), QStringLiteral("Column 2"), false,
         QStringLiteral("/d/a.csv"), QStringLiteral("Column 2")},
        {"update, empty scan", QStringLiteral("/d/a.csv"), QStringLiteral(""), false,
         QStringLiteral("/d/a.csv"), QStringLiteral(" ")},
        {"update, nothing to choose", QStringLiteral("/d/b.csv"), QString(), false,
         QStringLiteral("/d/b.csv"), QStringLiteral("kept")},
        {"close, blank source", QStringLiteral("   "), QStringLiteral(" Name "), true,
         QStringLiteral(" "), QStringLiteral("Name")},
        {"close, nothing to choose", QStringLiteral("/d/c.IIF"), QString(), true,
         QStringLiteral("/d/c.IIF"), QStringLiteral("kept")},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts known values back before each round, so a result left by the round before cannot
        // pass for a new one.
        store.saveMapChoices({.Source = QStringLiteral("x"),
                              .CustomScan = QStringLiteral("kept"),
                              .CustomReturn = std::nullopt},
                             true);
        if (c.closing) {
            // Closing passes no return column, so that one is checked for an update only.
            controller.storeChoicesOnClose(c.source, c.scan, true);
            EXPECT_TRUE(MapSettings::read().FirstLineNames);
        } else {
            controller.storeChoicesOnUpdate(c.source, c.scan, QStringLiteral("Column 1"));
            EXPECT_EQ(controller.storedChoice(&SettingsRow::CustomReturn),
                      QVariant(QStringLiteral("Column 1")));
        }
        EXPECT_EQ(controller.storedChoice(&SettingsRow::Source), c.storedSource);
        EXPECT_EQ(controller.storedChoice(&SettingsRow::CustomScan), c.storedScan);
    }
}

TEST_F(MapControllerTest, AnUpdateRunsThroughItsStatesAndKeepsItsCounts) {
    // Two full lines are added. The third has nothing after its comma and is rejected, which does
    // not keep the run from ending as Done.
    const QString csv = writeFile(QStringLiteral("items.csv"), "A-1,S-1\nA-2,S-2\nNO-SCAN,\n");
    prompts.expectMessage(kUpdated, PromptAnswer::Ok);
    controller.startImport(csvRequest(csv));
    // The call returns with the work still to do, so the state can be seen before the run ends.
    EXPECT_TRUE(controller.isWorking());
    EXPECT_EQ(controller.state(), MapController::State::Importing);
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(outcome, MapController::Outcome::Done);
    // Exactly two changes: no state comes between the start and the return to Idle.
    EXPECT_EQ(states, (std::vector{MapController::State::Importing, MapController::State::Idle}));
    ASSERT_TRUE(controller.lastCounts().has_value());
    EXPECT_EQ(controller.lastCounts()->added, 2);
    EXPECT_EQ(controller.lastCounts()->rejected, 1);
    EXPECT_EQ(controller.lastDataPath(), folder.filePath(QStringLiteral("dbscan.mdb")));
}

TEST_F(MapControllerTest, CancelAsksAndAYesStopsTheUpdateWithTheTableUnchanged) {
    QByteArray lines;
    // 20000 lines, so that the update is still running when the questions below are asked and
    // answered.
    for (int i = 0; i < 20000; ++i) {
        lines += "R-" + QByteArray::number(i) + ",S-" + QByteArray::number(i) + "\n";
    }
    const QString csv = writeFile(QStringLiteral("big.csv"), lines);
    const qint64 before = entries();
    controller.startImport(csvRequest(csv));
    // Each question has its answer scripted just before it: the No leaves the state at Importing,
    // the Yes moves it on to StoppingImport.
    prompts.expectMessage(QStringLiteral("Stop the import?"), PromptAnswer::No);
    controller.cancelRequested();
    EXPECT_EQ(controller.state(), MapController::State::Importing) << "a No keeps it running";
    prompts.expectMessage(QStringLiteral("Stop the import?"), PromptAnswer::Yes);
    controller.cancelRequested();
    EXPECT_EQ(controller.state(), MapController::State::StoppingImport);
    controller.cancelRequested(); // asks nothing once stopping
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(outcome, MapController::Outcome::Stopped);
    EXPECT_EQ(states.back(), MapController::State::Idle);
    EXPECT_FALSE(controller.lastCounts().has_value());
    // A stopped run leaves nothing behind: the count is the one taken before the start, whatever
    // had been read by then.
    EXPECT_EQ(entries(), before);
}

TEST_F(MapControllerTest, ClosingDuringTheUpdateAsksThenClosesOnceItHasStopped) {
    QByteArray lines;
    for (int i = 0; i < 20000; ++i) {
        lines += "R-" + QByteArray::number(i) + ",S-" + QByteArray::number(i) + "\n";
    }
    const QString csv = writeFile(QStringLiteral("big.csv"), lines);
    bool closed = false;
    // closeNow is how the controller says that the put-off close may go ahead.
    QObject::connect(&controller, &MapController::closeNow, [&closed] { closed = true; });
    controller.startImport(csvRequest(csv));
    prompts.expectMessage(QStringLiteral("Stop it and close the window?"), PromptAnswer::Yes);
    // False means that the window has to stay open for now. The second call finds the stop already
    // asked for and returns false without another question.
    EXPECT_FALSE(controller.closeRequested());
    EXPECT_FALSE(controller.closeRequested()) << "asked once";
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(outcome, MapController::Outcome::Stopped);
    EXPECT_TRUE(closed);
    // With the work ended nothing holds the window any more, so the same call now allows the close
    // at once.
    EXPECT_TRUE(controller.closeRequested());
}

} // namespace

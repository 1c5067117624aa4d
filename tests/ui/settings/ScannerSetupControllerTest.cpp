// The scanner settings' test session without the dialog, on a real pseudo-terminal (port
// 7): the choices handed in at each moment decide framing, acknowledgement and wedge mode,
// the rules that stop a running test, a start that fails, and what a load takes.
#include "EventWait.h"
#include "PtyPair.h"
#include "ScriptedPrompter.h"
#include "TempProgramFolder.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "store/SettingsStore.h"
#include "ui/settings/ScannerSetupController.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <optional>

namespace {

// The length is given explicitly so the array holds exactly one byte, 0x06, for comparison with
// what the scanner's end reads back.
const QByteArray kAck("\x06", 1);

// Members are constructed in the order they are declared, so the settings record, the store and
// the shown choices exist before the controller that is built on them. The tests play the user by
// changing shown and play the scanner by writing to pty; the controller's signals end up in the
// three lists at the bottom.
class ScannerSetupControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // without its databases or its pseudo-terminal.
        ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
        ASSERT_TRUE(pty.isOpen()) << pty.errorText().toStdString();
        QFile ini(folder.filePath(QStringLiteral("transltr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // This line ties port number 7 to the pseudo-terminal's device path. It has to be on disk
        // before a test starts the controller on port 7.
        ini.write(QStringLiteral("COM7=%1\n").arg(pty.slavePath()).toUtf8());
        ini.close();
        sql(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) "
                           "VALUES ('123', 'WIDGET-123', 12)"));
        QObject::connect(&controller, &ScannerSetupController::scanShown,
                         [this](const QString& scan, const QString& value, const QString& unit) {
                             // The three parts are joined into one string, so a scan with an empty
                             // unit ends in a bar.
                             scans.append(scan + "|" + value + "|" + unit);
                         });
        QObject::connect(&controller, &ScannerSetupController::appendedShown,
                         [this](const QString& text) { appended.append(text); });
        QObject::connect(&controller, &ScannerSetupController::testStateChanged,
                         [this](ScannerSetupController::TestState s) { states.append(s); });
    }
    void sql(const QString& statement) {
        Database db = Database::open(localDatabasePath());
        db.execute(statement);
    }
    // Starts the test and waits for a scan written as the scanner would.
    bool scan(const QByteArray& bytes, qsizetype count) {
        // The test must already be running. The count is the total since the fixture was set up,
        // not since this write, so the second scan of a test passes 2. The result is false when
        // the write fails or the wait runs out.
        return pty.write(bytes) && waitUntil([&] { return scans.size() >= count; });
    }

    TempProgramFolder folder;
    PtyPair pty;
    ScriptedPrompter prompts;
    AppSettingsRecord current;
    SettingsStore store{current};
    ScannerChoices shown{
        .retAsScan = false, .port = "7", .line = "9600,N,8,1", .crlf = true, .ack = true};
    // The controller gets a function, not a fixed set of choices. It returns shown as it is at the
    // moment of the call, so changing a field between two scans acts like a user changing a box.
    ScannerSetupController controller{store, prompts, [this] { return shown; }};
    QStringList scans;
    QStringList appended;
    QList<ScannerSetupController::TestState> states;
};

TEST_F(ScannerSetupControllerTest, TheChoicesShownAtEachScanDecideFramingAckAndTranslation) {
    controller.toggleTest();
    ASSERT_TRUE(controller.isTesting());
    // The whole list is compared, so a repeated Running or an early Stopped would fail here too.
    EXPECT_EQ(states, QList({ScannerSetupController::TestState::Running}));

    ASSERT_TRUE(scan("123\r\n", 1));
    EXPECT_EQ(scans.back(), QStringLiteral("123|WIDGET-123|12"));
    EXPECT_EQ(appended.back(), QStringLiteral("<Ret>"));
    EXPECT_EQ(pty.read(1), kAck);

    // Unsaved changes of the boxes apply at once: no acknowledgement, the scan itself.
    shown.ack = false;
    shown.retAsScan = true;
    ASSERT_TRUE(scan("123\r\n", 2));
    EXPECT_TRUE(scans.back().startsWith(QStringLiteral("123|123|"))) << scans.back().toStdString();
    // Silence can only be shown by listening for a while, hence a timed read where the first scan
    // could simply wait for its byte.
    EXPECT_EQ(pty.readFor(100), QByteArray());

    // A scan missing from the table is shown with why, not acknowledged; the test goes on.
    shown.ack = true;
    shown.retAsScan = false;
    // Without the table the lookup itself fails, which is a different case from a value that has
    // no row.
    sql(QStringLiteral("DROP TABLE tblScanReturn"));
    ASSERT_TRUE(scan("456\r\n", 3));
    EXPECT_TRUE(scans.back().startsWith(QStringLiteral("456|Error # ")))
        << scans.back().toStdString();
    EXPECT_TRUE(scans.back().endsWith(u'|'));
    EXPECT_EQ(pty.readFor(100), QByteArray());
    EXPECT_TRUE(controller.isTesting());

    controller.toggleTest();
    EXPECT_FALSE(controller.isTesting());
    EXPECT_FALSE(controller.MSComm1().PortOpen());
}

TEST_F(ScannerSetupControllerTest, OnlyAClickOrAnotherPortOrLineStopsARunningTest) {
    struct Case {
        const char* what;
        bool clicked;
        QString port;
        QString line;
        bool stops;
    };
    // The first and last rows carry the same port and line and differ only in the click, so they
    // show that a click stops the test even when those values have not changed.
    const Case cases[] = {
        {"a list left with the same values", false, "7", "9600,N,8,1", false},
        {"another line setting", false, "7", "4800,N,8,2", true},
        {"another port", false, "8", "9600,N,8,1", true},
        {"a box clicked", true, "7", "9600,N,8,1", true},
    };
    for (const Case& c : cases) {
        // The previous row may have left port 8 or another line behind, and each row has to start
        // from the port that is backed by the pseudo-terminal.
        shown.port = "7";
        shown.line = "9600,N,8,1";
        controller.toggleTest();
        ASSERT_TRUE(controller.isTesting()) << c.what;
        shown.port = c.port;
        shown.line = c.line;
        controller.choiceChanged(c.clicked);
        EXPECT_EQ(controller.isTesting(), !c.stops) << c.what;
        EXPECT_EQ(controller.MSComm1().PortOpen(), !c.stops) << c.what;
        // The first row leaves its test running. Without this call the next toggleTest would
        // switch that test off and the assertion after it would fail.
        controller.stopTest();
    }
}

TEST_F(ScannerSetupControllerTest, AFailedStartNamesThePortAsTypedAndLeavesNothingOpen) {
    struct Case {
        QString port;
        QString message;
    };
    for (const Case& c :
         {Case{"abc", "Error # 13"}, Case{"0", "Com Port#0 is not a valid port number"},
          Case{"200", "Com Port#200 is not a valid port number"}}) {
        shown.port = c.port;
        // Emptied for each port, so the comparison below sees this start alone: one Stopped, with
        // no Running before it.
        states.clear();
        // Queued before the start, because the message comes up inside toggleTest.
        prompts.expectMessage(c.message, PromptAnswer::Ok);
        controller.toggleTest();
        EXPECT_TRUE(prompts.shown().back().text.startsWith(c.message))
            << prompts.shown().back().text.toStdString();
        EXPECT_EQ(prompts.shown().back().icon, PromptIcon::Critical);
        EXPECT_FALSE(controller.isTesting());
        EXPECT_FALSE(controller.MSComm1().PortOpen());
        EXPECT_EQ(states, QList({ScannerSetupController::TestState::Stopped}));
    }
}

TEST_F(ScannerSetupControllerTest, LoadTakesTheRowIntoTheSettingsUpToAFieldWithoutValue) {
    sql(QStringLiteral("UPDATE tblSettings SET ComPort = '3', PortSetting = '4800,N,8,2', "
                       "CRLF = -1, ACK = 0, RetAsScan = -1"));
    const ScannerChoices loaded = controller.load();
    EXPECT_EQ(
        loaded,
        (ScannerChoices{
            .retAsScan = true, .port = "3", .line = "4800,N,8,2", .crlf = true, .ack = false}));
    EXPECT_EQ(current.ComPort, QStringLiteral("3"));
    EXPECT_TRUE(current.RetAsScan);

    controller.markSaved(loaded);
    EXPECT_TRUE(controller.isSaved(loaded));
    ScannerChoices typed = loaded;
    // Both texts mean port 3, but the choices are compared as text, so "03" counts as unsaved.
    typed.port = "03";
    EXPECT_FALSE(controller.isSaved(typed));

    // The row is taken field by field. The new port and the cleared CRLF have already reached the
    // settings when the null ACK throws, and RetAsScan comes after it.
    sql(QStringLiteral("UPDATE tblSettings SET ComPort = '5', CRLF = 0, ACK = NULL"));
    EXPECT_THROW(controller.load(), AppError);
    EXPECT_EQ(current.ComPort, QStringLiteral("5"));
    EXPECT_FALSE(current.CRLF);
    EXPECT_TRUE(current.RetAsScan); // after the failing field: as it was
}

} // namespace

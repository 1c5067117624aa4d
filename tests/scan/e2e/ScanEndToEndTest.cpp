// Scans from a pseudo-terminal typed into a real X window: the test plays the scanner on
// the pty master, scanning looks each scan up in a copy of the delivered dbscan.mdb and the
// X11 keystroke backend types the result into an xterm on a private Xvfb, which records
// every byte it receives. The scanner's acknowledgements are read back from the master.
#include "ControllerScanning.h"
#include "ScriptedPrompter.h"
#include "store/Database.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Scan {
    QByteArray sent;     // what the scanner sends, terminator included
    QByteArray expected; // what arrives in the window
};

class ScanEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_scanning.start(&error, m_prompter)) << error.toStdString();

        Database db = Database::open(m_scanning.folder().filePath(QStringLiteral("dbscan.mdb")));
        Statement st = db.prepare(QStringLiteral(
            "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) VALUES (?, ?, ?)"));
        const struct {
            const char* scan;
            const char* value;
            double unit;
        } rows[] = {
            {"0012345678905", "WIDGET-L (blue)", 12},
            {"ABC-77", "Gasket 5% + seal", 2.5},
            {"x~1", "{braces}^", 1},
        };
        for (const auto& r : rows) {
            st.bind(1, QString::fromLatin1(r.scan));
            st.bind(2, QString::fromLatin1(r.value));
            st.bind(3, r.unit);
            st.step();
            st.reset();
        }

        AppSettingsRecord& s = appSettings();
        s.ACK = true;
        // Value, Tab, unit, Enter: each scan ends with "\r" in the window.
        s.ActivePattern = QStringLiteral("{RetVal}{TAB}{UoM}~");
    }

    void writeIni(const QByteArray& extra) { ASSERT_TRUE(m_scanning.writeIni(extra)); }

    // Sends each scan, checks what the window received and that exactly one
    // acknowledgement came back for it.
    void scanAll(const std::vector<Scan>& scans) {
        for (const Scan& scan : scans) {
            SCOPED_TRACE(scan.sent.toStdString());
            // Reception runs on this thread's event loop; the window's copy comes from xterm.
            bool timedOut = false;
            const QByteArray got = m_rig.scan(scan.sent, 20000, &timedOut);
            ASSERT_FALSE(timedOut) << "nothing typed; window holds: " << got.toStdString();
            EXPECT_EQ(got + "\r", scan.expected);
            EXPECT_EQ(m_pty.read(1), QByteArray("\x06", 1));
        }
        EXPECT_EQ(m_pty.readFor(200), QByteArray()) << "more answers than scans";
        EXPECT_EQ(m_rig.target().pending(), QByteArray()) << "typed more than the scans";
    }

    ScriptedPrompter m_prompter;
    ControllerScanning m_scanning;
    ScanningRig& m_rig = m_scanning.rig();
    PtyPair& m_pty = m_rig.port();
};

TEST_F(ScanEndToEnd, ScansArriveTypedInBothFramingModes) {
    const std::vector<Scan> scans = {
        {"0012345678905\r\n", "WIDGET-L (blue)\t12\r"},
        {"abc-77\r\n", "Gasket 5% + seal\t2.5\r"}, // letter case ignored
        {"X~1\r\n", "{braces}^\t1\r"},
        {"9780201633610\r\n", "9780201633610\t1\r"}, // not in the table
    };
    struct Mode {
        const char* name;
        bool crlf;
        QByteArray ini;
    };
    for (const Mode& mode :
         {Mode{"CR LF framing", true, {}}, Mode{"timeout framing", false, "Timeout=20\r\n"}}) {
        SCOPED_TRACE(mode.name);
        writeIni(mode.ini);
        appSettings().CRLF = mode.crlf;
        m_scanning.controller().cmdScan_Click();
        ASSERT_TRUE(m_scanning.controller().isScanning())
            << m_prompter.messages().join(u'|').toStdString();
        scanAll(scans);
        m_scanning.controller().cmdScan_Click();
        ASSERT_FALSE(m_scanning.controller().isScanning());
    }
}

TEST_F(ScanEndToEnd, WedgeModeTypesScansUntranslated) {
    writeIni({});
    appSettings().CRLF = true;
    appSettings().RetAsScan = true;
    m_scanning.controller().cmdScan_Click();
    ASSERT_TRUE(m_scanning.controller().isScanning());
    EXPECT_EQ(m_scanning.controller().trayStatus(), TrayStatus::Wedge);
    scanAll({
        {"0012345678905\r\n", "0012345678905\t1\r"},
        {"abc-77 (2)+%\r\n", "abc-77 (2)+%\t1\r"},
    });
}

} // namespace

// The command lines of orvane-import, orvane-virtual-scanner and orvane-sendkeys, run as a
// user runs them: the forms of an option's value, -- ending the options, wrong arguments
// refused with exit status 2 and the reason on standard error, and --help and --version on
// standard output.
#include "TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// What one run left behind. The -1 stands for a run that did not end or crashed, and it cannot be
// mistaken for the 0 or 2 the table below expects.
struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// GoogleTest makes a new fixture object for each test, so the program folder and the files in it
// are not shared between tests.
class ToolCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases()) << "build the delivered databases first";
        QFile items(m_folder.filePath(QStringLiteral("-items.csv")));
        ASSERT_TRUE(items.open(QIODevice::WriteOnly));
        // In this layout the return value comes before the scan value. The first case below swaps
        // them with --scan-field=1 and --return-field 2, and since a preview line prints the scan
        // value first, it expects "RET-1", a tab and "SCAN-1". The file is closed, and so written
        // out, when SetUp() returns.
        items.write("RET-1,SCAN-1,First\r\n");
    }

    // Runs the tool in the program folder (so that "-items.csv" names the file there), with
    // its standard input closed and no display; {folder} and {ini} in the arguments become
    // the folder and a transltr.ini in it.
    Outcome run(const QString& program, QStringList args) const {
        // The list was passed by value, so the placeholders in the caller's table stay as they
        // are; the test looks for {ini} there after the run.
        for (QString& arg : args) {
            arg.replace(QStringLiteral("{folder}"), m_folder.path());
            arg.replace(QStringLiteral("{ini}"), iniPath());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables a tool cannot find the desktop of whoever runs the tests.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            env.remove(QLatin1String(name));
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_folder.path());
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral(ORVANE_BIN_DIR "/") + program, args);
        Outcome r;
        // Also false when the program could not be started, so a missing program is reported by
        // the same failure and leaves exitCode at -1.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(5000);
            ADD_FAILURE() << program.toStdString() << " did not end";
            return r;
        }
        // exitCode() means nothing after a crash, hence the check of exitStatus() first.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    QString iniPath() const { return m_folder.filePath(QStringLiteral("transltr.ini")); }

    TempProgramFolder m_folder;
};

// One table drives all three programs. Each row is a full command line with its exit status and a
// piece of the text it must print, so a new option form needs only another row.
TEST_F(ToolCommandLineTest, ArgumentsInEveryFormAndTheirExitStatus) {
    const QString import = QStringLiteral("orvane-import");
    const QString scanner = QStringLiteral("orvane-virtual-scanner");
    const QString sendkeys = QStringLiteral("orvane-sendkeys");
    // `program` is a reference to one of the three strings above, which therefore have to outlive
    // the table.
    struct Case {
        const QString& program;
        QStringList args;
        int exitCode;
        const char* says; // on standard output for 0, else on standard error
    };
    // A "\n" at the start of an expected text, as before COM7, pins it to the beginning of a line;
    // one at the end pins the end of the message. The sendkeys row with "-x~" shows that --print
    // writes the parsed keys, with ~ spelled {ENTER}. The last row shows that --help does not
    // excuse an unknown option beside it.
    const Case cases[] = {
        // Accepted: values after = or as the next argument, -- before an argument that
        // begins with a dash, and -h.
        {import,
         {QStringLiteral("--folder={folder}"), QStringLiteral("--preview"),
          QStringLiteral("--scan-field=1"), QStringLiteral("--return-field"), QStringLiteral("2"),
          QStringLiteral("--"), QStringLiteral("-items.csv")},
         0,
         "RET-1\tSCAN-1\n"},
        {import, {QStringLiteral("-h")}, 0, "Usage: orvane-import"},
        {scanner,
         {QStringLiteral("--com=7"), QStringLiteral("--ini={ini}"), QStringLiteral("--gap=5"),
          QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("--wait=0"),
          QStringLiteral("--no-crlf"), QStringLiteral("--")},
         0,
         "\nCOM7=/dev/pts/"},
        {scanner, {QStringLiteral("-h")}, 0, "Usage: orvane-virtual-scanner"},
        {sendkeys,
         {QStringLiteral("--print"), QStringLiteral("--delay-ms=5"), QStringLiteral("--wait-ms"),
          QStringLiteral("0"), QStringLiteral("--backend=x11"), QStringLiteral("--"),
          QStringLiteral("-x~")},
         0,
         "-x{ENTER}\n"},
        {sendkeys, {QStringLiteral("-h")}, 0, "Usage: orvane-sendkeys"},
        {sendkeys, {QStringLiteral("--version")}, 0, "orvane-sendkeys (Velmora Translator) "},

        // Refused: an unknown option (a file name with a dash but no --), a missing value,
        // a value for an option without one, an argument too many.
        {import,
         {QStringLiteral("--folder={folder}"), QStringLiteral("-items.csv")},
         2,
         "orvane-import: unknown option -items.csv\n"},
        {import,
         {QStringLiteral("--folder={folder}"), QStringLiteral("--header=yes"), QStringLiteral("--"),
          QStringLiteral("-items.csv")},
         2,
         "orvane-import: --header takes no value\n"},
        {import,
         {QStringLiteral("--"), QStringLiteral("-items.csv"), QStringLiteral("x.csv")},
         2,
         "orvane-import: give exactly one FILE\n"},
        {import,
         {QStringLiteral("x.csv"), QStringLiteral("--folder")},
         2,
         "orvane-import: --folder needs a value\n"},
        {scanner, {QStringLiteral("--wait")}, 2, "orvane-virtual-scanner: --wait needs a value\n"},
        {scanner,
         {QStringLiteral("--no-crlf=1")},
         2,
         "orvane-virtual-scanner: --no-crlf takes no value\n"},
        {scanner,
         {QStringLiteral("--"), QStringLiteral("--com")},
         2,
         "orvane-virtual-scanner: unexpected argument '--com'\n"},
        {scanner, {QStringLiteral("-x")}, 2, "orvane-virtual-scanner: unknown option -x\n"},
        {sendkeys,
         {QStringLiteral("--bogus"), QStringLiteral("a")},
         2,
         "orvane-sendkeys: unknown option --bogus\n"},
        {sendkeys,
         {QStringLiteral("a"), QStringLiteral("--delay-ms")},
         2,
         "orvane-sendkeys: --delay-ms needs a value\n"},
        {sendkeys,
         {QStringLiteral("--print=yes"), QStringLiteral("a")},
         2,
         "orvane-sendkeys: --print takes no value\n"},
        {sendkeys,
         {QStringLiteral("--print"), QStringLiteral("a"), QStringLiteral("b")},
         2,
         "orvane-sendkeys: give the keystroke string as one argument"},
        {sendkeys, {QStringLiteral("--print")}, 2, "orvane-sendkeys: no keystroke string given\n"},
        {sendkeys,
         {QStringLiteral("--which"), QStringLiteral("a")},
         2,
         "orvane-sendkeys: --which types nothing"},
        {sendkeys,
         {QStringLiteral("--help"), QStringLiteral("--bogus")},
         2,
         "orvane-sendkeys: unknown option --bogus\n"},
    };
    for (const Case& c : cases) {
        // Names the whole command line in a failure, with the placeholders still unreplaced.
        SCOPED_TRACE((c.program + u' ' + c.args.join(u' ')).toStdString());
        // The folder is shared by all rows, so the file of an earlier row has to go: a
        // transltr.ini found after the run is then this row's own.
        QFile::remove(iniPath());
        const Outcome r = run(c.program, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(r.out.contains(c.says)) << r.out.toStdString();
            // "Try '" begins the hint that ends each refusal, so an accepted command line must not
            // print it.
            EXPECT_FALSE(r.err.contains("Try '")) << r.err.toStdString();
            // Only the scanner row that passes --ini={ini} gets here. --com=7 must have put the
            // COM7 line first in the file, and the file must still be there after the scanner has
            // ended.
            if (c.args.join(u' ').contains(QStringLiteral("{ini}"))) {
                QFile ini(iniPath());
                EXPECT_TRUE(ini.open(QIODevice::ReadOnly));
                EXPECT_TRUE(ini.readAll().startsWith("COM7=/dev/pts/"));
            }
        } else {
            // The reason is searched for anywhere, but the hint must come last, so nothing may
            // follow it. Standard output stays empty, which keeps a refusal out of a script's
            // captured output.
            EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
            EXPECT_TRUE(r.err.endsWith("Try '" + c.program.toUtf8() + " --help'.\n"))
                << r.err.toStdString();
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(QFile::exists(iniPath())) << "refused, yet it wrote transltr.ini";
        }
    }
}

} // namespace

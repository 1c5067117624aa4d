// The Debian package made from this build by scripts/package.sh: its control fields, file
// list and icons, and the program unpacked from it (dpkg-deb -x) started under a private
// Xvfb with a new home: the user's data folder is seeded, the main window appears, a user's
// database survives a newer unpacking, and a missing delivered file is reported.
#include "EventWait.h"
#include "XvfbServer.h"
#include "store/Database.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// Checks a Debian package from the outside with dpkg-deb, then unpacks it into a temporary folder
// and runs the program from there on a private X server. The package is found or made once per
// suite and its path kept in static members, from which each test reads. The tests of fields,
// files and icons need no display; those that start the program use a derived fixture with its own
// server, home and runtime folder. Windows are recognised by their captions.
const QString kRunningCaption = QStringLiteral("^Velmora Translator $");
// Differs from the main window's caption only by the missing blank at the end; the anchors ^ and $
// keep the two patterns from matching each other's windows.
const QString kMessageCaption = QStringLiteral("^Velmora Translator$");
// Relative to the home folder, and right only while XDG_DATA_HOME is unset, which startProgram()
// sees to.
const QString kDataFolder = QStringLiteral(".local/share/Velmora Translator");

QStringList userPrograms() {
    return QStringLiteral(ORVANE_USER_PROGRAMS).split(u',', Qt::SkipEmptyParts);
}

// Runs a command to its end; its exit code, or -1 when it did not start or end in time.
int command(const QString& program, const QStringList& args, QByteArray* out = nullptr,
            QByteArray* err = nullptr, int timeoutMs = 60000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        // On this path out and err are left as the caller passed them.
        return -1;
    }
    if (out != nullptr) {
        *out = p.readAllStandardOutput();
    }
    if (err != nullptr) {
        *err = p.readAllStandardError();
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class PackageTest : public ::testing::Test {
protected:
    // CTest makes the package once (the test orvane_package) and names its folder; run by
    // hand, the test makes its own.
    static void SetUpTestSuite() {
        // Leaves without a package; SetUp then skips each test instead of failing it.
        if (ORVANE_SANITIZER_BUILD) {
            return;
        }
        const QString made = qEnvironmentVariable("ORVANE_PACKAGE_DIR");
        if (!made.isEmpty()) {
            // The version is part of the pattern, so packages of other versions in the folder are
            // passed over. Exactly one match is required: with none or several the path is not
            // set.
            const QStringList debs = QDir(made).entryList(
                {QStringLiteral("orvane_" ORVANE_VERSION "_*.deb")}, QDir::Files);
            if (debs.size() == 1) {
                s_deb = QDir(made).filePath(debs.first());
            }
            // Recorded in every case, so that a failure in SetUp can show what the named folder
            // held. There is no falling back to making a package.
            s_log = "ORVANE_PACKAGE_DIR=" + made.toLocal8Bit() + " holds " +
                    debs.join(u' ').toLocal8Bit();
            return;
        }
        s_dir = std::make_unique<QTemporaryDir>();
        QByteArray out;
        QByteArray err;
        // Building the package gets 280 seconds in place of the usual 60.
        const int code = command(QStringLiteral("bash"),
                                 {QStringLiteral(ORVANE_SOURCE_DIR "/scripts/package.sh"),
                                  QStringLiteral(ORVANE_BUILD_DIR), s_dir->path()},
                                 &out, &err, 280000);
        s_log = out + err;
        // The script's last line of output is taken as the package's path. Trimming comes first,
        // because a final line break would otherwise make the last part empty.
        const QList<QByteArray> lines = out.trimmed().split('\n');
        if (code == 0 && !lines.isEmpty()) {
            s_deb = QString::fromLocal8Bit(lines.last());
        }
    }
    // Deletes the folder together with the package in it. The derived fixture inherits both suite
    // functions, so when run by hand its suite makes a package of its own again.
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        if (ORVANE_SANITIZER_BUILD) {
            GTEST_SKIP() << "a sanitizer build is not packaged (its programs need the "
                            "sanitizer runtime); the plain build runs this test";
        }
        ASSERT_TRUE(QFileInfo(s_deb).isFile()) << "scripts/package.sh made no package:\n"
                                               << s_log.toStdString();
    }

    // The exit code is not looked at: a field that is absent or a failed call gives an empty text,
    // which the callers' checks then reject.
    static QString field(const QString& name) {
        QByteArray out;
        command(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), s_deb, name}, &out);
        return QString::fromUtf8(out).trimmed();
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline QString s_deb;
    static inline QByteArray s_log;
};

TEST_F(PackageTest, ControlFieldsNameTheProgramItsVersionAndWhatItNeeds) {
    QByteArray arch;
    ASSERT_EQ(command(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}, &arch), 0);
    EXPECT_EQ(QFileInfo(s_deb).fileName(), QStringLiteral("orvane_" ORVANE_VERSION "_") +
                                               QString::fromUtf8(arch.trimmed()) +
                                               QStringLiteral(".deb"));
    EXPECT_EQ(field(QStringLiteral("Package")), QStringLiteral("orvane"));
    EXPECT_EQ(field(QStringLiteral("Version")), QStringLiteral(ORVANE_VERSION));
    EXPECT_EQ(field(QStringLiteral("Architecture")), QString::fromUtf8(arch.trimmed()));
    EXPECT_EQ(field(QStringLiteral("Section")), QStringLiteral("utils"));
    EXPECT_FALSE(field(QStringLiteral("Maintainer")).isEmpty());
    EXPECT_GT(field(QStringLiteral("Installed-Size")).toInt(), 0);
    EXPECT_TRUE(field(QStringLiteral("Description")).startsWith(QStringLiteral("barcode scanner")));

    // Each dependency once, with the libraries the programs link and the platform plugins
    // Qt loads at run time.
    QStringList names;
    // Keeps the bare package name: "libc6 (>= 2.34)" becomes "libc6", and of alternatives such as
    // "a | b" the first is taken.
    for (const QString& alternative : field(QStringLiteral("Depends")).split(u',')) {
        names << alternative.trimmed().section(u' ', 0, 0);
    }
    // A set drops repeated names, so a smaller set means that a package is listed twice.
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size())
        << names.join(u',').toStdString();
    for (const char* needed :
         {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6serialport6",
          "libqt6network6", "libsqlite3-0", "libx11-6", "libxtst6", "qt6-qpa-plugins"}) {
        EXPECT_TRUE(names.contains(QLatin1String(needed)))
            << needed << " missing from " << names.join(u',').toStdString();
    }
}

TEST_F(PackageTest, TheFileListIsTheInstalledLayout) {
    QByteArray out;
    ASSERT_EQ(command(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), s_deb}, &out), 0);
    std::set<QString> files;
    for (const QByteArray& line : out.split('\n')) {
        // -rwxr-xr-x root/root  123 2026-01-01 00:00 ./usr/bin/orvane
        const QList<QByteArray> parts = line.simplified().split(' ');
        // A listing line has six parts: rights, owner, size, date, time and path. The empty piece
        // after the last line break has fewer, and directories begin with d; both are passed over.
        if (parts.size() < 6 || parts[0].startsWith('d')) {
            continue;
        }
        const QString path = QString::fromUtf8(parts[5]);
        files.insert(path);
        EXPECT_EQ(parts[1], "root/root") << path.toStdString();
        const bool program = path.startsWith(QStringLiteral("./usr/bin/"));
        // Only programs may be executable; everything else is readable by all and writable by its
        // owner alone.
        EXPECT_EQ(parts[0], program ? "-rwxr-xr-x" : "-rw-r--r--") << path.toStdString();
    }

    std::set<QString> expected = {
        QStringLiteral("./usr/share/orvane/dbscan.mdb"),
        QStringLiteral("./usr/share/orvane/accsys.mdb"),
        QStringLiteral("./usr/share/orvane/CmdKeys.mdb"),
        QStringLiteral("./usr/share/applications/org.velmora.orvane.desktop"),
        QStringLiteral("./usr/share/metainfo/org.velmora.orvane.metainfo.xml"),
        QStringLiteral("./usr/share/icons/hicolor/scalable/apps/org.velmora.orvane.svg"),
        QStringLiteral("./usr/share/doc/orvane/README.md"),
        QStringLiteral("./usr/share/doc/orvane/copyright"),
        QStringLiteral("./usr/share/doc/orvane/changelog.gz"),
    };
    // One argument fills both places of %1, so 16 gives the folder 16x16.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        expected.insert(
            QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/org.velmora.orvane.png")
                .arg(size));
    }
    for (const QString& program : userPrograms()) {
        expected.insert(QStringLiteral("./usr/bin/") + program);
        expected.insert(QStringLiteral("./usr/share/man/man1/") + program +
                        QStringLiteral(".1.gz"));
    }
    // Compared in both directions: the first loop finds files left out of the package, the second
    // finds files that slipped in.
    for (const QString& f : expected) {
        EXPECT_EQ(files.count(f), 1U) << "missing: " << f.toStdString();
    }
    for (const QString& f : files) {
        EXPECT_EQ(expected.count(f), 1U) << "not expected: " << f.toStdString();
    }
}

// The unpacked package, started like a user's first start.
class UnpackedProgramTest : public PackageTest {
protected:
    // A skip or fatal failure in the base function returns only from that function, so it has to
    // be asked for here; otherwise the server would be started and an absent package unpacked.
    void SetUp() override {
        PackageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const QStringList missing = XvfbServer::missingTools();
        ASSERT_TRUE(missing.isEmpty()) << "missing programs: " << missing.join(u' ').toStdString();
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_root.isValid() && m_home.isValid() && m_runtime.isValid());
        unpack();
    }
    // Runs after a failed assertion too, so the program is gone before its server and folders are.
    void TearDown() override { stopProgram(); }

    // Serves as both installation and upgrade: files already there are replaced, and delivered
    // files that were deleted come back.
    void unpack() {
        QByteArray err;
        ASSERT_EQ(command(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), s_deb, m_root.path()},
                          nullptr, &err),
                  0)
            << err.toStdString();
    }

    QString userFile(const QString& name) const {
        return QDir(m_home.path()).filePath(kDataFolder + u'/' + name);
    }

    void startProgram() {
        // Ends a program still running from before, so that two do not work on the same home.
        stopProgram();
        m_program = std::make_unique<QProcess>();
        QProcessEnvironment env = m_server.environment();
        // Asks for X11 explicitly, so the window opens on the private server whatever platform the
        // tester's session has chosen.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // Without this, inherited folders would take precedence over HOME, and the program would
        // read and write the tester's own data.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            env.remove(QLatin1String(name));
        }
        m_program->setProcessEnvironment(env);
        // The program's output goes straight to the test's own, where it helps to explain a failed
        // start.
        m_program->setProcessChannelMode(QProcess::ForwardedChannels);
        m_program->start(m_root.filePath(QStringLiteral("usr/bin/orvane")), {});
        ASSERT_TRUE(m_program->waitForStarted(10000)) << m_program->errorString().toStdString();
    }
    void stopProgram() {
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            // Waiting after the kill ensures that the process no longer has the database open when
            // a test opens it.
            m_program->waitForFinished(5000);
        }
        m_program.reset();
    }

    // Waits for the main window; message boxes met on the way are counted and answered.
    bool waitForMainWindow(int* boxes) {
        *boxes = 0;
        const QDeadlineTimer deadline(30000);
        // Also stops as soon as the program has ended, instead of using up the 30 seconds.
        while (!deadline.hasExpired() && m_program->state() == QProcess::Running) {
            // The main window is looked for first, so a box that opens only after it is not
            // counted.
            if (!m_server.windows(kRunningCaption).isEmpty()) {
                return true;
            }
            const QStringList box = m_server.windows(kMessageCaption);
            if (!box.isEmpty()) {
                ++*boxes;
                m_server.keys({QStringLiteral("Return")}, box.first());
                // Waits until this very window is gone; otherwise the next turn would find it
                // still open and count it twice.
                waitUntil([&] { return !m_server.windows(kMessageCaption).contains(box.first()); },
                          5000);
                continue;
            }
            QThread::msleep(100);
        }
        return false;
    }

    // Reads the user's copy in the home folder, not the delivered database.
    int scanEntries() {
        Database db = Database::open(userFile(QStringLiteral("dbscan.mdb")));
        Recordset rs = db.openRecordset(QStringLiteral("SELECT COUNT(*) FROM tblScanReturn"));
        return rs.value(0).toInt();
    }

    XvfbServer m_server;
    QTemporaryDir m_root;
    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    // Declared last and so destroyed first, before the server and the folders it uses.
    std::unique_ptr<QProcess> m_program;
};

TEST_F(UnpackedProgramTest, TheFirstStartSeedsTheDataFolderAndAnUpgradeKeepsTheUsersDatabase) {
    // The home must start without a database, or finding one later would not prove that the
    // program put it there.
    ASSERT_FALSE(QFileInfo::exists(userFile(QStringLiteral("dbscan.mdb"))));
    startProgram();
    int boxes = 0;
    ASSERT_TRUE(waitForMainWindow(&boxes)) << "no main window";
    EXPECT_EQ(boxes, 0) << "a message at the first start";
    EXPECT_EQ(m_program->state(), QProcess::Running);

    // The user's own, writable copy, with the load sequence's Exports folder beside it; the
    // delivered files stay where they were installed.
    const QFileInfo seeded(userFile(QStringLiteral("dbscan.mdb")));
    ASSERT_TRUE(seeded.isFile());
    EXPECT_TRUE(seeded.permissions() & QFileDevice::WriteOwner);
    EXPECT_TRUE(QFileInfo(userFile(QStringLiteral("Exports"))).isDir());
    // Only dbscan.mdb is copied for the user; accsys.mdb is not.
    EXPECT_FALSE(QFileInfo::exists(userFile(QStringLiteral("accsys.mdb"))));
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath(QStringLiteral("usr/bin/dbscan.mdb"))));
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath(QStringLiteral("usr/share/orvane/Exports"))));
    // Starting from zero makes the count of 1 at the end attributable to the row added below.
    EXPECT_EQ(scanEntries(), 0);
    stopProgram();

    // The user's table grows; then the package is unpacked again over the installed one (its
    // files replaced, as an upgrade does), and even a delivered dbscan.mdb gone: the user's
    // database is theirs, and nothing is reported.
    {
        // The connection is closed before the package is unpacked again and the program restarted,
        // so the new start finds the row stored and the file free.
        Database db = Database::open(userFile(QStringLiteral("dbscan.mdb")));
        db.execute(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, "
                                  "Unit) VALUES ('111', 'Widget-A', 'A widget', 1)"));
        db.close();
    }
    unpack();
    // Has to follow unpack(), which would bring the file back.
    ASSERT_TRUE(QFile::remove(m_root.filePath(QStringLiteral("usr/share/orvane/dbscan.mdb"))));
    startProgram();
    ASSERT_TRUE(waitForMainWindow(&boxes));
    EXPECT_EQ(boxes, 0);
    // A database seeded anew would count 0 here, so 1 shows that the user's own was kept.
    EXPECT_EQ(scanEntries(), 1);
}

TEST_F(UnpackedProgramTest, AMissingDeliveredFileIsReportedAndTheProgramRunsOn) {
    // Taken away before the first start, so the program meets the gap while it is still seeding
    // the user's folder.
    ASSERT_TRUE(QFile::remove(m_root.filePath(QStringLiteral("usr/share/orvane/accsys.mdb"))));
    startProgram();
    int boxes = 0;
    ASSERT_TRUE(waitForMainWindow(&boxes)) << "no main window after the message";
    // waitForMainWindow() has answered the box with Return; exactly one means that the same gap is
    // not reported twice before the main window appears.
    EXPECT_EQ(boxes, 1) << "the missing file was not reported";
    EXPECT_TRUE(QFileInfo(userFile(QStringLiteral("dbscan.mdb"))).isFile());
    // A short pause, so that a program failing just after its window appeared is noticed too.
    QThread::msleep(300);
    EXPECT_EQ(m_program->state(), QProcess::Running);
}

TEST_F(PackageTest, TheIconsArePicturesOfTheirSizes) {
    // Unpacks into a folder of its own, since this fixture has neither an unpacked copy nor a
    // display.
    QTemporaryDir root;
    ASSERT_EQ(command(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), s_deb, root.path()}), 0);
    const QString apps =
        root.filePath(QStringLiteral("usr/share/icons/hicolor/%1/apps/org.velmora.orvane.%2"));
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // A file that is absent or cannot be decoded gives a null image of size 0 by 0, which the
        // size check reports.
        const QImage icon(apps.arg(QStringLiteral("%1x%1").arg(size), QStringLiteral("png")));
        EXPECT_EQ(icon.size(), QSize(size, size));
        // Not blank: the picture's middle is painted.
        EXPECT_GT(qAlpha(icon.pixel(size / 2, size / 2)), 0) << size;
    }
    QFile svg(apps.arg(QStringLiteral("scalable"), QStringLiteral("svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray svgText = svg.readAll();
    EXPECT_TRUE(svgText.contains("<svg") && svgText.contains("viewBox=\"0 0 128 128\""));
    EXPECT_TRUE(svgText.contains("fill=\"#2e9d4a\"")) << "not the tray icon's face";
}

} // namespace

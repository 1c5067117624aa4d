// Soak of the scanning path: many scans through a pseudo-terminal into scanning (framing,
// lookup in a real translation table, the keystroke string handed to a recorder), once in
// lockstep (each scan waits for its acknowledgement) and once in bursts (the scanner never
// waits). Prints what was sent, typed, lost, duplicated, reordered and acknowledged, and
// the resident memory before and after (the typed strings are checked and dropped as they
// come, so that it is the program's memory); the burst rate is printed as a ratio to the
// lockstep rate of the same run.
//   orvane_soak [scans]      (100000 by default)
#include "PtyPair.h"
#include "core/AppSettings.h"
#include "core/Prompter.h"
#include "scan/RecordingKeystrokeOutput.h"
#include "scan/ScanController.h"
#include "store/ProgramFolder.h"
#include "store/SettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTableRows = 1000; // scans below this number are translated

QByteArray scanText(int i) {
    return QByteArray("S") + QByteArray::number(i).rightJustified(7, '0');
}

long residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : -1;
}

bool fillTable(const QString& path) {
    if (!QFile::copy(QStringLiteral(ORVANE_BIN_DIR "/dbscan.mdb"), path)) {
        return false;
    }
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        return false;
    }
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < kTableRows; ++i) {
        const QByteArray sql =
            "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) VALUES ('" + scanText(i) +
            "', 'T" + scanText(i) + "', 1)";
        ok = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

struct Counts {
    int typed = 0;
    int lost = 0;
    int duplicated = 0;
    int reordered = 0;
};

// Reads the scan number back out of each typed string as it comes and checks every scan
// arrives once, in order, translated where the table has it. The strings are taken out of
// the recorder as they are checked, so that the memory figures show the program's memory,
// not a store of every string typed.
class Checker {
public:
    explicit Checker(int scans) : m_seen(static_cast<size_t>(scans), 0), m_scans(scans) {}

    void take(RecordingKeystrokeOutput& keys) {
        for (const QString& typed : keys.sent()) {
            check(typed);
        }
        keys.clear();
    }
    int typed() const { return m_counts.typed; }
    Counts result() const {
        Counts c = m_counts;
        for (const unsigned char n : m_seen) {
            c.lost += n == 0 ? 1 : 0;
        }
        return c;
    }

private:
    void check(const QString& keys) {
        ++m_counts.typed;
        QString value = keys;
        value.chop(1); // the pattern's Enter
        const bool translated = value.startsWith(u'T');
        const int i = value.mid(translated ? 2 : 1).toInt();
        if (i < 0 || i >= m_scans || translated != (i < kTableRows)) {
            ++m_counts.lost; // something that was never sent, or typed wrong
            return;
        }
        unsigned char& seen = m_seen[static_cast<size_t>(i)];
        if (seen > 0) {
            ++m_counts.duplicated;
        } else {
            seen = 1;
        }
        if (i < m_last) {
            ++m_counts.reordered;
        }
        m_last = i;
    }

    std::vector<unsigned char> m_seen;
    int m_scans;
    int m_last = -1;
    Counts m_counts;
};

bool waitUntil(const std::function<bool()>& done, int idleMs) {
    QDeadlineTimer idle(idleMs);
    int before = -1;
    while (!done()) {
        if (idle.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        (void)before;
    }
    return true;
}

void report(const char* mode, int scans, const Counts& c, int acks, long rssStart, double secs) {
    std::printf("%-9s sent %d typed %d lost %d duplicated %d reordered %d acks %d rss %ld -> %ld "
                "KiB, %.0f scans/s\n",
                mode, scans, c.typed, c.lost, c.duplicated, c.reordered, acks, rssStart,
                residentKiB(), scans / secs);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int scans = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100000;
    QTemporaryDir dir;
    PtyPair pty;
    if (!dir.isValid() || !pty.isOpen() || !fillTable(dir.filePath(QStringLiteral("dbscan.mdb")))) {
        std::fprintf(stderr, "soak: no folder, pseudo-terminal or table\n");
        return 1;
    }
    QFile ini(dir.filePath(QStringLiteral("transltr.ini")));
    if (!ini.open(QIODevice::WriteOnly)) {
        return 1;
    }
    ini.write("COM7=" + pty.slavePath().toUtf8() + "\r\n");
    ini.close();
    setProgramFolders(dir.path(), dir.path());
    AppSettingsRecord& s = appSettings();
    s.ComPort = QStringLiteral("7");
    s.PortSetting = QStringLiteral("115200,N,8,1");
    s.CRLF = true;
    s.ACK = true;
    s.ActivePattern = QStringLiteral("{RetVal}~");
    s.LocalDatabasePath = dir.filePath(QStringLiteral("dbscan.mdb"));

    RecordingKeystrokeOutput keys;
    RefusingPrompter prompts;
    ScanController scanning(keys, SettingsStore::instance(), prompts);
    scanning.cmdScan_Click();
    if (!scanning.isScanning()) {
        std::fprintf(stderr, "soak: scanning did not start\n");
        return 1;
    }

    int failures = 0;
    double lockstepRate = 0;
    for (const bool lockstep : {true, false}) {
        keys.clear();
        Checker checker(scans);
        const long rssStart = residentKiB();
        const auto started = std::chrono::steady_clock::now();
        int acks = 0;
        if (lockstep) {
            for (int i = 0; i < scans; ++i) {
                if (!pty.write(scanText(i) + "\r\n")) {
                    break;
                }
                acks += pty.read(1, 5000) == QByteArray(1, '\x06') ? 1 : 0;
                checker.take(keys);
            }
        } else {
            QByteArray burst;
            for (int i = 0; i < scans; ++i) {
                burst += scanText(i) + "\r\n";
                // The scanner side reads the answers between writes, as a scanner does.
                if (burst.size() >= 512 || i + 1 == scans) {
                    pty.write(burst, 60000);
                    burst.clear();
                    acks += static_cast<int>(pty.readFor(0).count('\x06'));
                    checker.take(keys);
                }
            }
            // Everything sent: wait while scans are still being typed.
            int typedBefore = -1;
            while (checker.typed() < scans && checker.typed() != typedBefore) {
                typedBefore = checker.typed();
                waitUntil(
                    [&] {
                        checker.take(keys);
                        return checker.typed() > typedBefore;
                    },
                    2000);
            }
            acks += static_cast<int>(pty.readFor(500).count('\x06'));
            checker.take(keys);
        }
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const Counts c = checker.result();
        report(lockstep ? "lockstep" : "burst", scans, c, acks, rssStart, secs);
        if (lockstep) {
            lockstepRate = scans / secs;
        } else {
            std::printf("burst rate / lockstep rate: %.2f\n", (scans / secs) / lockstepRate);
        }
        failures += c.lost + c.duplicated + c.reordered + (acks != c.typed ? 1 : 0);
    }
    scanning.shutdown();
    setProgramFolders(QString(), QString());
    return failures == 0 ? 0 : 2;
}

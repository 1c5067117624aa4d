// orvane-virtual-scanner: a serial barcode scanner without the hardware. It creates a
// pseudo-terminal for the program to open as its scanner's port, sends scans into it and
// reports what the program answers (the acknowledgements).
//
//   orvane-virtual-scanner [--com N [--ini FILE]] [--scan TEXT]... [--no-crlf] [--gap MS]
//                          [--delay MS] [--wait MS]
//   orvane-virtual-scanner --help | --version
//
// Exit status: 0 done; 2 wrong arguments, or the pseudo-terminal or transltr.ini could not
// be set up; 3 the line or the standard output failed while running.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "IniLine.h"
#include "app/CommandLineError.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace {

using virtual_scanner::kIniReadBytes;
using virtual_scanner::withIniLine;

const char* const kName = "orvane-virtual-scanner";

const char* const kUsage =
    "Usage: orvane-virtual-scanner [--com N [--ini FILE]] [--scan TEXT]... [--no-crlf]\n"
    "                              [--gap MS] [--delay MS] [--wait MS]\n"
    "Plays a serial barcode scanner on a new pseudo-terminal. Prints the terminal's path and\n"
    "the transltr.ini line that makes it port N, then sends each line of the standard input\n"
    "(empty lines are skipped) as one scan and prints what comes back: \"ack\" for each\n"
    "acknowledgement (06), \"bytes: ..\" in hex for anything else.\n"
    "  --com N       the port number to use, 1 to 255 (default 1)\n"
    "  --ini FILE    write the COM<N>= line into FILE (a transltr.ini), replacing an old\n"
    "                COM<N>= line and keeping all others; needs --com\n"
    "  --scan TEXT   send TEXT as a scan instead of reading the standard input (repeatable)\n"
    "  --no-crlf     end each scan with silence instead of CR LF (timeout framing)\n"
    "  --gap MS      silence after each scan (default 0, 300 with --no-crlf)\n"
    "  --delay MS    wait before the first scan, e.g. for the program to open the port\n"
    "  --wait MS     after the last scan, go on reporting answers for MS before exiting\n"
    "  --help        show this text; --version shows the version\n"
    "It ends when the input has ended and the program has read every scan.\n"
    "Exit status: 0 done; 2 wrong arguments or setup failed; 3 the line or the output failed.\n";

constexpr int kMaxMs = 3600000;
// Bytes of scans queued for the line before more input is taken in.
constexpr std::size_t kHighWater = 64 * 1024;
// A transltr.ini larger than this is something else; it is left alone.
constexpr off_t kMaxIniBytes = 16 * 1024 * 1024;

// How often the end looks whether the program has read the last scan.
constexpr int kUnreadCheckMs = 20;

using Clock = std::chrono::steady_clock;

struct Options {
    int com = 1;
    bool comGiven = false;
    std::string ini;
    std::vector<std::string> scans;
    bool crlf = true;
    std::optional<int> gapMs;
    int delayMs = 0;
    int waitMs = 0;
};

std::string errnoText() {
    return std::strerror(errno);
}

// Digits only, within [lo, hi]: "+5", " 5", "5ms" and overflowing values are refused.
bool parseNumber(const char* text, int lo, int hi, int& out) {
    if (*text == '\0') {
        return false;
    }
    long long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + (*p - '0');
        if (value > hi) {
            return false;
        }
    }
    if (value < lo) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

enum class ParseResult { Run, Help, Version, Bad };

// The arguments are taken byte for byte (each byte one Latin-1 character), so that a scan
// passes to the line exactly as it was given, whatever the locale.
QString fromBytes(const char* text) {
    return QString::fromLatin1(text);
}

std::string toBytes(const QString& text) {
    return text.toLatin1().toStdString();
}

ParseResult parseArguments(int argc, char** argv, Options& o, std::string& error) {
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args << fromBytes(argv[i]);
    }
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption com(QStringLiteral("com"), QString(), QStringLiteral("N"));
    const QCommandLineOption ini(QStringLiteral("ini"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption scan(QStringLiteral("scan"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption noCrlf(QStringLiteral("no-crlf"));
    const QCommandLineOption gap(QStringLiteral("gap"), QString(), QStringLiteral("MS"));
    const QCommandLineOption delay(QStringLiteral("delay"), QString(), QStringLiteral("MS"));
    const QCommandLineOption wait(QStringLiteral("wait"), QString(), QStringLiteral("MS"));
    const QList<QCommandLineOption> options = {help,   version, com,   ini, scan,
                                               noCrlf, gap,     delay, wait};
    QCommandLineParser parser;
    // A single-dash word is one option (-h, or a mistyped -help), never a row of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options);
    const auto bad = [&error](const QString& why) {
        error = toBytes(why);
        return ParseResult::Bad;
    };
    if (!parser.parse(args)) {
        return bad(command_line::parseError(parser, options, args));
    }
    if (parser.isSet(help)) {
        return ParseResult::Help;
    }
    if (parser.isSet(version)) {
        return ParseResult::Version;
    }
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
        return bad(QStringLiteral("unexpected argument '%1'").arg(extra.constFirst()));
    }
    // The option's one value; given twice is a mistake, not a choice.
    const auto once = [&](const QCommandLineOption& option, QString& value) {
        const QStringList values = parser.values(option);
        if (values.size() > 1) {
            error = "--" + toBytes(option.names().constFirst()) + " is given twice";
            return false;
        }
        value = values.value(0);
        return true;
    };
    const auto ms = [&](const QCommandLineOption& option, int& out) {
        QString value;
        if (!once(option, value)) {
            return false;
        }
        if (parser.isSet(option) && !parseNumber(toBytes(value).c_str(), 0, kMaxMs, out)) {
            error = "--" + toBytes(option.names().constFirst()) +
                    " needs a number of milliseconds from 0 to 3600000, not '" + toBytes(value) +
                    "'";
            return false;
        }
        return true;
    };
    QString value;
    if (!once(com, value)) {
        return ParseResult::Bad;
    }
    o.comGiven = parser.isSet(com);
    if (o.comGiven && !parseNumber(toBytes(value).c_str(), 1, 255, o.com)) {
        return bad(QStringLiteral("--com needs a port number from 1 to 255, not '%1'").arg(value));
    }
    if (!once(ini, value)) {
        return ParseResult::Bad;
    }
    if (parser.isSet(ini) && value.isEmpty()) {
        return bad(QStringLiteral("--ini needs a file name"));
    }
    o.ini = toBytes(value);
    for (const QString& text : parser.values(scan)) {
        if (text.isEmpty()) {
            return bad(QStringLiteral("--scan needs a text; a scan is never empty"));
        }
        o.scans.push_back(toBytes(text));
    }
    o.crlf = !parser.isSet(noCrlf);
    int gapMs = 0;
    if (!ms(gap, gapMs) || !ms(delay, o.delayMs) || !ms(wait, o.waitMs)) {
        return ParseResult::Bad;
    }
    if (parser.isSet(gap)) {
        o.gapMs = gapMs;
    }
    if (parser.isSet(ini) && !o.comGiven) {
        return bad(QStringLiteral("--ini needs --com to say which port number to write"));
    }
    return ParseResult::Run;
}

// ---- the pseudo-terminal ----

struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
};

bool openPty(Pty& pty, std::string& error) {
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0) {
        error = "posix_openpt: " + errnoText();
        return false;
    }
    char name[PATH_MAX] = {};
    if (::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0 ||
        ::ptsname_r(pty.master, name, sizeof name) != 0) {
        error = "pseudo-terminal setup: " + errnoText();
        return false;
    }
    pty.path = name;
    // Holding the slave open ourselves keeps the line up between the program's opens: the
    // last close of a slave hangs the terminal up, and our reads of the master would fail.
    pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0) {
        error = std::string(name) + ": " + errnoText();
        return false;
    }
    // Raw, so that CR LF and 06 pass unchanged for readers that take the line as it is, and
    // nothing is echoed back at us while the port is closed: a program restores these
    // settings when it closes the port.
    termios t{};
    if (::tcgetattr(pty.slave, &t) != 0) {
        error = "tcgetattr: " + errnoText();
        return false;
    }
    ::cfmakeraw(&t);
    if (::tcsetattr(pty.slave, TCSANOW, &t) != 0) {
        error = "tcsetattr: " + errnoText();
        return false;
    }
    // Non-blocking, so a program that does not read never stops us reporting its answers.
    const int flags = ::fcntl(pty.master, F_GETFL);
    if (flags < 0 || ::fcntl(pty.master, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = "fcntl: " + errnoText();
        return false;
    }
    return true;
}

// ---- transltr.ini ----

bool readWholeFile(const std::string& path, std::string& content, bool& exists, mode_t& mode,
                   std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            exists = false;
            return true;
        }
        error = path + ": " + errnoText();
        return false;
    }
    exists = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxIniBytes) {
        error = path +
                (S_ISREG(st.st_mode) ? ": too large for a transltr.ini" : ": not a regular file");
        ::close(fd);
        return false;
    }
    mode = st.st_mode & 07777;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            content.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = path + ": " + errnoText();
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Written beside the file and renamed over it, so the program never reads half a file.
bool writeIni(const std::string& givenPath, const std::string& key, const std::string& line,
              std::string& error) {
    std::string path = givenPath;
    // Through a symbolic link, the file it points to is updated, not the link replaced.
    char resolved[PATH_MAX];
    struct stat lst {};
    if (::lstat(givenPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (::realpath(givenPath.c_str(), resolved) == nullptr) {
            error = givenPath + ": " + errnoText();
            return false;
        }
        path = resolved;
    }
    std::string content;
    bool exists = false;
    mode_t mode = 0;
    if (!readWholeFile(path, content, exists, mode, error)) {
        return false;
    }
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::size_t lineEnd = 0;
    const std::string updated = withIniLine(content, key, line, &lineEnd);
    if (lineEnd >= kIniReadBytes) {
        error = "the " + key + "= line would lie beyond the first " +
                std::to_string(kIniReadBytes) + " bytes, which are all the program reads";
        return false;
    }
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write beside " + path + ": " + errnoText();
        return false;
    }
    const bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, updated) && ::fsync(fd) == 0;
    const std::string why = errnoText();
    if (::close(fd) != 0 || !ok) {
        error = temp + ": " + (ok ? errnoText() : why);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + errnoText();
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// ---- answers ----

bool putOut(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

// One line per acknowledgement, one line of hex for each run of other bytes.
std::string describeAnswer(const char* data, std::size_t size) {
    static const char* const kHex = "0123456789abcdef";
    std::string text;
    std::string run;
    auto endRun = [&] {
        if (!run.empty()) {
            text += "bytes:" + run + "\n";
            run.clear();
        }
    };
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b == 0x06) {
            endRun();
            text += "ack\n";
        } else {
            run += ' ';
            run += kHex[b >> 4];
            run += kHex[b & 0x0f];
        }
    }
    endRun();
    return text;
}

// ---- sending scans ----

// Turns the input into scans on the line: each scan as one burst, then CR LF or silence.
class Sender {
public:
    Sender(const Options& o)
        : m_crlf(o.crlf), m_gap(std::chrono::milliseconds(o.gapMs.value_or(o.crlf ? 0 : 300))),
          m_scans(o.scans), m_fromStdin(o.scans.empty()),
          m_holdUntil(Clock::now() + std::chrono::milliseconds(o.delayMs)) {}

    // What is held back is at most the end of a line still arriving (a CR), which needs
    // the next chunk to be understood.
    bool readsStdin() const {
        return m_fromStdin && !m_stdinEnded && canTakeIn() && m_in.find('\n') == std::string::npos;
    }

    // Bytes waiting for the line.
    const std::string& pending() const { return m_out; }
    void written(std::size_t n) {
        m_out.erase(0, n);
        startGapIfDrained();
    }

    // Takes in a chunk of the standard input (empty: it ended).
    void stdinRead(const char* data, std::size_t size) {
        if (size == 0) {
            m_stdinEnded = true;
        }
        m_in.append(data, size);
        feed();
    }

    // Moves input to the line while no silence is being kept and the line has room.
    void feed() {
        while (canTakeIn()) {
            if (!m_fromStdin) {
                if (m_nextScan >= m_scans.size()) {
                    return;
                }
                m_out += m_scans[m_nextScan++];
                endScan();
                continue;
            }
            const std::size_t nl = m_in.find('\n');
            if (nl == std::string::npos) {
                // A line still arriving goes out as it comes, except a last CR that may
                // turn out to be part of a CR LF line end.
                std::size_t n = m_in.size();
                if (!m_stdinEnded && n > 0 && m_in.back() == '\r') {
                    --n;
                }
                if (m_stdinEnded && n > 0 && m_in.back() == '\r') {
                    m_in.pop_back();
                    --n;
                }
                if (n > 0) {
                    m_out.append(m_in, 0, n);
                    m_in.erase(0, n);
                    m_lineStarted = true;
                }
                if (m_stdinEnded && m_lineStarted) {
                    endScan();
                    m_lineStarted = false;
                }
                return;
            }
            std::size_t len = nl;
            if (len > 0 && m_in[len - 1] == '\r') {
                --len;
            }
            m_out.append(m_in, 0, len);
            const bool any = len > 0 || m_lineStarted;
            m_in.erase(0, nl + 1);
            m_lineStarted = false;
            if (any) {
                endScan();
            }
        }
    }

    // Everything sent, and the silence after the last scan kept.
    bool done() const {
        const bool inputDone = m_fromStdin ? m_stdinEnded && m_in.empty() && !m_lineStarted
                                           : m_nextScan >= m_scans.size();
        return inputDone && m_out.empty() && !m_gapPending && Clock::now() >= m_holdUntil;
    }

    // When input may next be taken in, while silence is kept.
    std::optional<Clock::time_point> holdUntil() const {
        if (Clock::now() < m_holdUntil) {
            return m_holdUntil;
        }
        return std::nullopt;
    }

private:
    bool canTakeIn() const {
        return !m_gapPending && Clock::now() >= m_holdUntil && m_out.size() < kHighWater;
    }

    void endScan() {
        if (m_crlf) {
            m_out += "\r\n";
        }
        if (m_gap.count() > 0) {
            m_gapPending = true;
            startGapIfDrained();
        }
    }

    // The silence counts from the last byte of the scan leaving.
    void startGapIfDrained() {
        if (m_gapPending && m_out.empty()) {
            m_gapPending = false;
            m_holdUntil = Clock::now() + m_gap;
        }
    }

    bool m_crlf;
    std::chrono::milliseconds m_gap;
    std::vector<std::string> m_scans;
    std::size_t m_nextScan = 0;
    bool m_fromStdin;
    bool m_stdinEnded = false;
    std::string m_in;
    bool m_lineStarted = false;
    std::string m_out;
    bool m_gapPending = false;
    Clock::time_point m_holdUntil;
};

int msUntil(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kMaxMs));
}

// Bytes sent that no reader of the terminal has taken yet.
int unread(const Pty& pty) {
    int n = 0;
    return ::ioctl(pty.slave, TIOCINQ, &n) == 0 ? n : 0;
}

int run(const Options& o, const Pty& pty) {
    Sender sender(o);
    std::optional<Clock::time_point> finishAt;
    // Closing the master hangs the line up and drops what is still waiting in it, so the
    // end waits until the program has read every scan. Bytes just written reach the count
    // a moment later: it has to read empty twice in a row.
    int emptyChecks = 0;
    for (;;) {
        sender.feed();
        bool checking = false;
        if (!finishAt && sender.done()) {
            emptyChecks = unread(pty) == 0 ? emptyChecks + 1 : 0;
            if (emptyChecks >= 2) {
                finishAt = Clock::now() + std::chrono::milliseconds(o.waitMs);
            } else {
                checking = true;
            }
        }
        if (finishAt && Clock::now() >= *finishAt) {
            return 0;
        }
        pollfd fds[2] = {{pty.master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (!sender.pending().empty()) {
            fds[0].events |= POLLOUT;
        }
        const nfds_t count = sender.readsStdin() ? 2 : 1;
        int timeout = -1;
        if (finishAt) {
            timeout = msUntil(*finishAt);
        } else if (checking) {
            timeout = kUnreadCheckMs;
        } else if (const auto hold = sender.holdUntil()) {
            timeout = msUntil(*hold);
        }
        if (::poll(fds, count, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "%s: poll: %s\n", kName, errnoText().c_str());
            return 3;
        }
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            char buf[4096];
            const ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n > 0) {
                if (!putOut(describeAnswer(buf, static_cast<std::size_t>(n)))) {
                    return 3;
                }
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                std::fprintf(stderr, "%s: reading %s: %s\n", kName, pty.path.c_str(),
                             errnoText().c_str());
                return 3;
            }
        }
        if ((fds[0].revents & POLLOUT) != 0 && !sender.pending().empty()) {
            const std::string& out = sender.pending();
            const ssize_t n = ::write(pty.master, out.data(), out.size());
            if (n > 0) {
                sender.written(static_cast<std::size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                std::fprintf(stderr, "%s: writing %s: %s\n", kName, pty.path.c_str(),
                             errnoText().c_str());
                return 3;
            }
        }
        if (count == 2 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0) {
            char buf[4096];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n >= 0) {
                sender.stdinRead(buf, static_cast<std::size_t>(n));
            } else if (errno != EAGAIN && errno != EINTR) {
                // An unreadable input (a closed descriptor, a directory) ends the input.
                std::fprintf(stderr, "%s: reading the standard input: %s\n", kName,
                             errnoText().c_str());
                sender.stdinRead(nullptr, 0);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // A closed standard output shows as a failed write, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Started with a standard descriptor closed, the terminal's master would take its
    // number and be read as our own input; /dev/null keeps the numbers taken.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (null != fd) {
                return 2;
            }
        }
    }
    Options o;
    std::string error;
    switch (parseArguments(argc, argv, o, error)) {
    case ParseResult::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case ParseResult::Version:
        std::fputs("orvane-virtual-scanner (Velmora Translator) " ORVANE_VERSION "\n", stdout);
        return 0;
    case ParseResult::Bad:
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kName, error.c_str(), kName);
        return 2;
    case ParseResult::Run:
        break;
    }

    Pty pty;
    if (!openPty(pty, error)) {
        std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
        return 2;
    }
    const std::string key = "COM" + std::to_string(o.com);
    const std::string line = key + "=" + pty.path;
    if (!o.ini.empty() && !writeIni(o.ini, key, line, error)) {
        std::fprintf(stderr, "%s: cannot update %s: %s\n", kName, o.ini.c_str(), error.c_str());
        return 2;
    }
    if (!putOut("pty: " + pty.path + "\n" + line + "\n")) {
        return 3;
    }
    if (!o.ini.empty()) {
        std::fprintf(stderr, "%s: wrote %s to %s\n", kName, line.c_str(), o.ini.c_str());
    }
    if (o.scans.empty() && ::isatty(STDIN_FILENO) == 1) {
        std::fprintf(stderr,
                     "%s: %schoose port %d in the scanner settings and start scanning, then "
                     "type one scan per line (Ctrl+D ends).\n",
                     kName, o.ini.empty() ? "add this line to transltr.ini, " : "", o.com);
    }
    return run(o, pty);
}

// Keystrokes into a native Wayland window: our virtual-keyboard backend against `wtype` on
// the same text, in the same headless sway, into the same window, in the same run. For each
// scenario it prints the correct characters each delivered (longest common subsequence with
// the text), the delivery rate (correct characters per second from the start until the end
// marker arrived), then the ours/wtype ratios. Short strings are typed by a fresh process
// each, as a one-off typing tool is used; a virtual keyboard of the bench's own stays open
// throughout, as a user's keyboard would be.
#include "SwayServer.h"
#include "WaylandTargetWindow.h"
#include "keys/KeystrokeParser.h"
#include "keys/Utf8.h"
#include "keys/WaylandBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Every typist finishes with the F12 key, and finish() waits for these bytes in what the window
// received. A scenario text must therefore not contain them itself.
const QByteArray kEndMarker = "{F12}";

struct Measure {
    double seconds = 0;
    std::size_t correct = 0;
};

// Counts the characters of a that appear in b in the same order, keeping only two rows of the
// table. "abcd" against "abd" gives 3: a lost character costs one and does not spoil those after
// it.
std::size_t commonSubsequence(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> prev(b.size() + 1, 0);
    std::vector<std::size_t> cur(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // A match extends the best result without either character; otherwise the better
            // result of leaving out one of the two is carried on.
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        }
        // After the swap prev holds the finished row, which is why the result is read from prev.
        // The old row is overwritten from index 1, and index 0 stays 0 in both.
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// Takes a copy, so the caller's order is kept. The list must not be empty; five runs give index 2,
// the middle one.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class Bench {
public:
    // The order matters: the keyboard and the window both need the running server.
    bool start() {
        QString error;
        if (!m_server.start(&error)) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(error));
            return false;
        }
        m_ownKeyboard = std::make_unique<WaylandBackend>(m_server.socketPath().toStdString());
        m_target = std::make_unique<WaylandTargetWindow>(m_server);
        if (!m_target->start(&error)) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(error));
            return false;
        }
        return true;
    }

    // Our backend as the program uses it: created before the clock starts and kept.
    Measure ours(const std::u32string& text) {
        // Set up before the clock starts and destroyed only after finish() has collected the text,
        // so neither end of its life is in the measured time.
        WaylandBackend backend(m_server.socketPath().toStdString());
        QElapsedTimer clock;
        clock.start();
        // The text is escaped so that characters with a meaning to the parser are typed as
        // themselves. {F12} is joined on afterwards, or it would be typed as five characters
        // instead of pressed as a key.
        backend.type(KeystrokeParser::parse(KeystrokeParser::escape(text) + U"{F12}"));
        return finish(clock, text);
    }

    // Here the clock starts before the program is launched, so process start-up and connecting
    // count, as they do for wtype.
    Measure oursProcess(const std::u32string& text) {
        const QString keys = QString::fromStdU32String(KeystrokeParser::escape(text) + U"{F12}");
        QElapsedTimer clock;
        clock.start();
        m_server.run(QStringLiteral(ORVANE_BIN_DIR "/orvane-sendkeys"),
                     {QStringLiteral("--"), keys});
        return finish(clock, text);
    }

    Measure wtype(const std::u32string& text) {
        QElapsedTimer clock;
        clock.start();
        // The end key goes into the same call as the text, so wtype pays for one process start per
        // measure, like orvane-sendkeys.
        m_server.run(QStringLiteral("wtype"), {QString::fromStdU32String(text),
                                               QStringLiteral("-k"), QStringLiteral("F12")});
        return finish(clock, text);
    }

private:
    Measure finish(const QElapsedTimer& clock, const std::u32string& text) {
        bool timedOut = false;
        const QByteArray got = m_target->takeUntil(kEndMarker, &timedOut, 60000);
        Measure m;
        // Read before the comparison, whose cost grows with the product of both lengths and would
        // otherwise lower the rate.
        m.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        // Compared as UTF-32, so that a letter such as ß or € counts as one character and not as
        // its two or three UTF-8 bytes.
        m.correct = commonSubsequence(QString::fromUtf8(got).toStdU32String(), text);
        return m;
    }

    // Members are destroyed in reverse order, so the window and the keyboard go while the server
    // is still there.
    SwayServer m_server;
    std::unique_ptr<WaylandBackend> m_ownKeyboard;
    std::unique_ptr<WaylandTargetWindow> m_target;
};

// Cuts the last copy where needed: "abc" to length 7 gives "abcabca". The piece must not be empty,
// or the loop would not end.
std::u32string repeated(const std::u32string& piece, std::size_t length) {
    std::u32string out;
    while (out.size() < length) {
        out += piece;
    }
    out.resize(length);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (const QString why = SwayServer::unavailableReason(); !why.isEmpty()) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(why));
        return 1;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty()) {
        std::fprintf(stderr, "bench: needs wtype (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    const int runs = 5;
    struct Scenario {
        const char* name;
        std::u32string text;
    };
    const Scenario scenarios[] = {
        {"hello world", U"hello world"},
        {"scan", U"ITEM-4711 x 12"},
        {"European", U"Größe 12€ Café déjà vu, naïve Ärger"},
        {"Cyrillic", U"Привет, мир! Съешь же ещё этих мягких булок"},
        {"ASCII 2000", repeated(U"The quick brown fox jumps over the lazy dog 0123456789 ", 2000)},
        {"European 1000",
         repeated(U"Größe 12€ Café déjà vu, naïve Ärger, Öl, Übermaß, façade, où. ", 1000)},
    };
    // One server and one window serve all scenarios, so each measure has to consume its own end
    // marker before the next begins.
    Bench bench;
    if (!bench.start()) {
        return 1;
    }
    std::printf("Keystrokes into a native Wayland window under headless sway; median of %d "
                "runs.\n",
                runs);
    std::printf("%-14s %-16s %7s %8s %10s\n", "text", "typist", "chars", "correct", "chars/s");
    for (const Scenario& s : scenarios) {
        struct Row {
            const char* typist;
            std::vector<double> rate, correct;
        };
        // The order must match the array m below and the ratios, which use index 0 and 1 for ours
        // and 2 for wtype.
        Row rows[3] = {{"orvane backend", {}, {}}, {"orvane-sendkeys", {}, {}}, {"wtype", {}, {}}};
        for (int r = 0; r < runs; ++r) {
            // A braced list is evaluated from left to right, so the typists take turns within each
            // round and a slow spell of the machine is not borne by one of them alone.
            const Measure m[3] = {bench.ours(s.text), bench.oursProcess(s.text),
                                  bench.wtype(s.text)};
            for (int i = 0; i < 3; ++i) {
                rows[i].rate.push_back(static_cast<double>(m[i].correct) / m[i].seconds);
                rows[i].correct.push_back(static_cast<double>(m[i].correct));
            }
        }
        for (const Row& row : rows) {
            std::printf("%-14s %-16s %7zu %8.0f %10.0f\n", s.name, row.typist, s.text.size(),
                        median(row.correct), median(row.rate));
        }
        // The lower bounds keep the division defined when wtype delivers nothing: 42 correct
        // characters against 0 print as 42.000.
        std::printf("%-14s ratio ours/wtype: correct characters %.3f (backend), %.3f (sendkeys); "
                    "correct chars/s %.2f (backend), %.2f (sendkeys)\n",
                    s.name, median(rows[0].correct) / std::max(1.0, median(rows[2].correct)),
                    median(rows[1].correct) / std::max(1.0, median(rows[2].correct)),
                    median(rows[0].rate) / std::max(1e-9, median(rows[2].rate)),
                    median(rows[1].rate) / std::max(1e-9, median(rows[2].rate)));
    }
    return 0;
}

// Keystrokes into a real X window: our X11 backend against `xdotool type --delay 0` on the
// same text, the same layout, the same target, in the same run. For each scenario it prints
// the correct characters each delivered (longest common subsequence with the text), the
// delivery rate (correct characters per second from the start until the end marker arrived)
// and the hand-off time: for our backend the type() call, from the filled string to the last
// event handed to the X server (XSync); for the programs their run time. Then the
// ours/xdotool ratios.
#include "TargetWindow.h"
#include "XvfbServer.h"
#include "keys/KeystrokeParser.h"
#include "keys/Utf8.h"
#include "keys/X11Backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QByteArray kEndMarker = "\x1b[24~"; // xterm's F12

struct Measure {
    double seconds = 0;        // start until the end marker arrived
    double handOffSeconds = 0; // start until the last event was handed to the X server
    std::size_t correct = 0;
};

std::size_t commonSubsequence(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> prev(b.size() + 1, 0);
    std::vector<std::size_t> cur(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

std::u32string decodeLoosely(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toStdU32String();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class Bench {
public:
    bool start(const QString& layout) {
        m_target.reset();
        m_backend.reset();
        m_server.stop();
        QString error;
        if (!m_server.start(&error) || !m_server.setLayout(layout, {}, &error)) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(error));
            return false;
        }
        m_target = std::make_unique<TargetWindow>(m_server);
        if (!m_target->start(&error)) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(error));
            return false;
        }
        return true;
    }

    // Our backend as the program uses it: created once (before the clock starts) and kept
    // while it types. It goes after each measure, so that its spare-key bindings do not
    // help the next typist.
    Measure ours(const std::u32string& text) {
        m_backend = std::make_unique<X11Backend>(m_server.display().toStdString());
        const KeyActions end = KeystrokeParser::parse(U"{F12}");
        QElapsedTimer clock;
        clock.start();
        m_backend->type(KeystrokeParser::parse(KeystrokeParser::escape(text)));
        Measure m;
        m.handOffSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        m_backend->type(end);
        m = finish(clock, m, text);
        m_backend.reset();
        return m;
    }

    // The same text through the orvane-sendkeys program (a process per string). Its
    // delivery ends when the end marker arrives; the process may still be waiting to restore
    // spare keycodes then, which its run time (the hand-off column) includes.
    Measure oursProcess(const std::u32string& text) {
        const QString keys = QString::fromStdU32String(KeystrokeParser::escape(text) + U"{F12}");
        QProcess tool;
        tool.setProcessEnvironment(m_server.environment());
        QElapsedTimer clock;
        clock.start();
        tool.start(QStringLiteral(ORVANE_BIN_DIR "/orvane-sendkeys"), {QStringLiteral("--"), keys});
        Measure m = finish(clock, Measure{}, text);
        tool.waitForFinished(60000);
        m.handOffSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        return m;
    }

    Measure xdotool(const std::u32string& text) {
        QElapsedTimer clock;
        clock.start();
        m_server.run(QStringLiteral("xdotool"),
                     {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("0"),
                      QStringLiteral("--"), QString::fromStdU32String(text)});
        Measure m;
        m.handOffSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F12")});
        return finish(clock, m, text);
    }

    // Many short strings, one per scan: our kept backend against one xdotool run per scan.
    double oursScans(const std::u32string& scan, int count) {
        m_backend = std::make_unique<X11Backend>(m_server.display().toStdString());
        const KeyActions actions = KeystrokeParser::parse(KeystrokeParser::escape(scan));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            m_backend->type(actions);
        }
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        m_backend->type(KeystrokeParser::parse(U"{F12}"));
        bool timedOut = false;
        m_target->takeUntil(kEndMarker, &timedOut, 120000);
        return seconds;
    }

    double xdotoolScans(const std::u32string& scan, int count) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            m_server.run(QStringLiteral("xdotool"),
                         {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("0"),
                          QStringLiteral("--"), QString::fromStdU32String(scan)});
        }
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        m_server.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F12")});
        bool timedOut = false;
        m_target->takeUntil(kEndMarker, &timedOut, 120000);
        return seconds;
    }

private:
    Measure finish(const QElapsedTimer& clock, Measure m, const std::u32string& text) {
        bool timedOut = false;
        const QByteArray got = m_target->takeUntil(kEndMarker, &timedOut, 120000);
        m.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        m.correct = commonSubsequence(decodeLoosely(got), text);
        return m;
    }

    XvfbServer m_server;
    std::unique_ptr<TargetWindow> m_target;
    std::unique_ptr<X11Backend> m_backend;
};

std::u32string repeated(const std::u32string& piece, std::size_t length) {
    std::u32string out;
    while (out.size() < length) {
        out += piece;
    }
    out.resize(length);
    return out;
}

struct Scenario {
    const char* name;
    const char* layout;
    std::u32string text;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() ||
        !XvfbServer::missingTools().isEmpty()) {
        std::fprintf(stderr, "bench: needs Xvfb, xterm, setxkbmap and xdotool\n");
        return 1;
    }
    const int runs = 3;
    const std::u32string ascii = repeated(U"The quick brown fox jumps over the lazy dog 0123456789 "
                                          U"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ ",
                                          2000);
    const std::u32string european = repeated(
        U"Größe 12€ Café déjà vu, naïve Ärger, Öl, Übermaß, façade, où, crème brûlée. ", 1000);
    const Scenario scenarios[] = {
        {"ASCII text", "us", ascii},       {"ASCII text", "de", ascii},
        {"ASCII text", "fr", ascii},       {"European text", "us", european},
        {"European text", "de", european}, {"European text", "fr", european},
    };

    std::printf("Keystrokes into an xterm on Xvfb; median of %d runs.\n", runs);
    std::printf("%-14s %-3s %-16s %7s %8s %10s %12s\n", "text", "kbd", "typist", "chars", "correct",
                "chars/s", "hand-off ms");
    for (const Scenario& s : scenarios) {
        Bench bench;
        if (!bench.start(QString::fromLatin1(s.layout))) {
            return 1;
        }
        struct Row {
            const char* typist;
            std::vector<double> rate, handOff, correct;
        };
        Row rows[3] = {{"orvane backend", {}, {}, {}},
                       {"orvane-sendkeys", {}, {}, {}},
                       {"xdotool", {}, {}, {}}};
        for (int r = 0; r < runs; ++r) {
            const Measure m[3] = {bench.ours(s.text), bench.oursProcess(s.text),
                                  bench.xdotool(s.text)};
            for (int i = 0; i < 3; ++i) {
                rows[i].rate.push_back(static_cast<double>(m[i].correct) / m[i].seconds);
                rows[i].handOff.push_back(m[i].handOffSeconds * 1000);
                rows[i].correct.push_back(static_cast<double>(m[i].correct));
            }
        }
        for (const Row& row : rows) {
            std::printf("%-14s %-3s %-16s %7zu %8.0f %10.0f %12.1f\n", s.name, s.layout, row.typist,
                        s.text.size(), median(row.correct), median(row.rate), median(row.handOff));
        }
        std::printf("%-14s %-3s ratio ours/xdotool: correct chars/s %.2f (backend), %.2f "
                    "(sendkeys); hand-off time %.2f (backend), %.2f (sendkeys)\n",
                    s.name, s.layout, median(rows[0].rate) / median(rows[2].rate),
                    median(rows[1].rate) / median(rows[2].rate),
                    median(rows[0].handOff) / median(rows[2].handOff),
                    median(rows[1].handOff) / median(rows[2].handOff));
    }

    // One short string per scan, as scanning types them.
    {
        Bench bench;
        if (!bench.start(QStringLiteral("us"))) {
            return 1;
        }
        const int scans = 100;
        for (const std::u32string& scan :
             {std::u32string(U"ITEM-4711 x 12"), std::u32string(U"Größe 12€")}) {
            const double ours = bench.oursScans(scan, scans);
            const double xdo = bench.xdotoolScans(scan, scans);
            std::printf("%d scans of \"%s\" (us): orvane backend %.2f ms per scan, xdotool %.2f ms "
                        "per scan; ratio ours/xdotool time %.3f\n",
                        scans, encodeUtf8(scan).c_str(), ours * 1000 / scans, xdo * 1000 / scans,
                        ours / xdo);
        }
    }
    return 0;
}

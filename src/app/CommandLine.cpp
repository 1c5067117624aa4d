// orvane --help, --version and --autostart=on|off.
#include "app/CommandLine.h"

#include "core/AppError.h"
#include "store/Autostart.h"

#include <QDir>

#include <cstdio>

namespace {

void put(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

QString commandLineUsage() {
    return QStringLiteral(
        "Usage: orvane [--autostart=on|off] [--help] [--version]\n"
        "Velmora Translator turns a serial barcode scanner into a smart keyboard: each scan\n"
        "is looked up in the translation table and typed into the window that has the\n"
        "keyboard focus. Without options it starts the program (or brings the running one\n"
        "forward).\n"
        "  --autostart=on   start the program when you log in to the desktop, then end\n"
        "  --autostart=off  no longer start it when you log in, then end\n"
        "  --help           show this text and end\n"
        "  --version        show the version and end\n"
        "Exit status: 0 done; 1 the autostart entry could not be changed; 2 wrong arguments.\n");
}

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine result;
    bool help = false;
    bool version = false;
    bool autostart = false;
    const auto bad = [&result](const QString& error) {
        result.action = CommandLine::Action::Bad;
        result.error = error;
        return result;
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            help = true;
        } else if (arg == QStringLiteral("--version")) {
            version = true;
        } else if (arg == QStringLiteral("--autostart") ||
                   arg.startsWith(QStringLiteral("--autostart="))) {
            QString value;
            if (arg.contains(u'=')) {
                value = arg.section(u'=', 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            }
            if (value != QStringLiteral("on") && value != QStringLiteral("off")) {
                return bad(QStringLiteral("--autostart needs on or off, not '%1'").arg(value));
            }
            if (autostart && result.autostartOn != (value == QStringLiteral("on"))) {
                return bad(QStringLiteral("--autostart is given both on and off"));
            }
            autostart = true;
            result.autostartOn = value == QStringLiteral("on");
        } else if (arg.startsWith(QStringLiteral("--"))) {
            return bad(QStringLiteral("unknown option ") + arg);
        }
        // Anything else belongs to the toolkit (-platform xcb, -session ...).
    }
    if (help) {
        result.action = CommandLine::Action::Help;
    } else if (version) {
        result.action = CommandLine::Action::Version;
    } else if (autostart) {
        result.action = CommandLine::Action::Autostart;
    }
    return result;
}

int runCommandLineAction(const CommandLine& line, const QString& executable) {
    switch (line.action) {
    case CommandLine::Action::Run:
        return 0;
    case CommandLine::Action::Help:
        put(stdout, commandLineUsage());
        return 0;
    case CommandLine::Action::Version:
        put(stdout, QStringLiteral("orvane (Velmora Translator) " ORVANE_VERSION "\n"));
        return 0;
    case CommandLine::Action::Bad:
        put(stderr, QStringLiteral("orvane: %1\nTry 'orvane --help'.\n").arg(line.error));
        return 2;
    case CommandLine::Action::Autostart:
        try {
            setAutostart(line.autostartOn, executable);
        } catch (const AppError& e) {
            put(stderr, QStringLiteral("orvane: %1\n").arg(e.description));
            return 1;
        }
        put(stdout, line.autostartOn
                        ? QStringLiteral("Velmora Translator now starts when you log in (%1).\n")
                              .arg(QDir::toNativeSeparators(autostartEntryPath()))
                        : QStringLiteral("Velmora Translator no longer starts when you log in.\n"));
        return 0;
    }
    return 2;
}

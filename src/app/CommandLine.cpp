// orvane --help, --version and --autostart=on|off.
#include "app/CommandLine.h"

#include "app/CommandLineError.h"

#include "core/AppError.h"
#include "store/Autostart.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

namespace {

// Turns the argument list into a CommandLine value and then carries that value out, as two
// separate steps. parseCommandLine only decides: it prints nothing and hands back a refusal as
// action Bad with the reason in error. runCommandLineAction prints, changes the autostart entry
// and returns the exit status. It returns 0 for Run as well as for finished actions, so a caller
// has to look at the action itself to know whether the program should go on starting.
void put(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The toolkit's own options (QGuiApplication, QApplication, the X11 platform), taken by
// the application object when the program starts: known here only so that they are not
// refused. Those followed by a value, then those without.
const char* const kToolkitValueOptions =
    "platform platformpluginpath platformtheme plugin qmljsdebugger qwindowgeometry qwindowicon "
    "qwindowtitle session display geometry style stylesheet dialogs fontengine";
// The names are split at single blanks, so a doubled blank in either list would yield an empty
// option name.
const char* const kToolkitFlags = "reverse widgetcount";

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
    // Fills the captured result and returns a copy of it, so that each refusal below is one return
    // statement.
    const auto bad = [&result](const QString& error) {
        result.action = CommandLine::Action::Bad;
        result.error = error;
        return result;
    };

    QCommandLineParser parser;
    // The toolkit's options are single-dash words (-platform xcb).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption autostart(QStringLiteral("autostart"), QString(),
                                       QStringLiteral("on|off"));
    // Kept as a list of its own because parseError walks the same options to find the reason for a
    // refusal.
    QList<QCommandLineOption> options = {help, version, autostart};
    // The value name makes the parser take the next word as the value. Without it, xcb in
    // "-platform xcb" would be left over as a positional argument and be refused below.
    for (const QString& name : QString::fromLatin1(kToolkitValueOptions).split(u' ')) {
        options << QCommandLineOption(name, QString(), QStringLiteral("value"));
    }
    for (const QString& name : QString::fromLatin1(kToolkitFlags).split(u' ')) {
        options << QCommandLineOption(name);
    }
    parser.addOptions(options);
    // parse() reports a failure by returning false, where process() would print its own message
    // and end the process.
    if (!parser.parse(arguments)) {
        return bad(command_line::parseError(parser, options, arguments));
    }
    if (!parser.positionalArguments().isEmpty()) {
        return bad(QStringLiteral("unexpected argument '%1'")
                       .arg(parser.positionalArguments().constFirst()));
    }
    // Holds one entry for each time the option was given. Repeating the same value is accepted;
    // with on, on, off the third entry differs from the first and is refused.
    const QStringList switches = parser.values(autostart);
    for (const QString& value : switches) {
        if (value != QStringLiteral("on") && value != QStringLiteral("off")) {
            return bad(QStringLiteral("--autostart needs on or off, not '%1'").arg(value));
        }
        if (value != switches.constFirst()) {
            return bad(QStringLiteral("--autostart is given both on and off"));
        }
    }
    // Help wins over version, and version over autostart. The values were checked before this
    // point, so "--help --autostart=maybe" is still refused.
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Help;
    } else if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
    } else if (!switches.isEmpty()) {
        result.action = CommandLine::Action::Autostart;
        // The loop above has shown that all values are equal, so the first speaks for all.
        result.autostartOn = switches.constFirst() == QStringLiteral("on");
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
        // Only AppError becomes exit status 1; any other exception passes on to the caller.
        try {
            setAutostart(line.autostartOn, executable);
        } catch (const AppError& e) {
            put(stderr, QStringLiteral("orvane: %1\n").arg(e.description));
            return 1;
        }
        // Reached only when setAutostart has returned without throwing, so a failed change prints
        // no confirmation.
        put(stdout, line.autostartOn
                        ? QStringLiteral("Velmora Translator now starts when you log in (%1).\n")
                              .arg(QDir::toNativeSeparators(autostartEntryPath()))
                        : QStringLiteral("Velmora Translator no longer starts when you log in.\n"));
        return 0;
    }
    // Every enumerator returns inside the switch; this covers an action value outside the
    // enumeration.
    return 2;
}

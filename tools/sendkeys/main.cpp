// orvane-sendkeys: types a keystroke string (the syntax of return patterns) into the window
// that has the keyboard focus, exactly as a scan would. A malformed string types nothing.
//
//   orvane-sendkeys [--delay-ms N] [--wait-ms N] [--print] [--backend KIND] [--] 'KEYS'
//   orvane-sendkeys [--backend KIND] --which
//   orvane-sendkeys --help | --version
//
// Exit status: 0 typed; 2 wrong arguments or a malformed keystroke string; 3 no backend or
// typing failed.
#include "app/CommandLineError.h"
#include "keys/KeyBackend.h"
#include "keys/KeysError.h"
#include "keys/KeystrokeParser.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#ifndef _WIN32
#include "keys/portal/PortalBackend.h"
#include <QCoreApplication>
#endif

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

// Turns the command line into one of several modes and, in the last of them, into key events.
// main() checks the options first, then handles --which, then parses the keystroke string into
// KeyActions, which --print describes and a backend types. Each mode returns as soon as it is
// done, so a backend is created only for --which or for real typing. Both pass the same
// BackendKind to createBackend(), which stays Automatic unless --backend names one.
const char* const kUsage =
    "Usage: orvane-sendkeys [--delay-ms N] [--wait-ms N] [--print] [--backend KIND] [--] "
    "'KEYSTROKE STRING'\n"
    "       orvane-sendkeys [--backend KIND] --which\n"
    "Types the keystroke string into the window that has the keyboard focus.\n"
    "  --delay-ms N    pause N milliseconds after each key event (default 0)\n"
    "  --wait-ms N     wait N milliseconds before typing, to focus a window (default 0)\n"
    "  --print         show the keys the string stands for; type nothing\n"
    "  --backend KIND  type with x11 (XTest), wayland (virtual keyboard) or portal instead of\n"
    "                  the one the session calls for\n"
    "  --which         say which backend would type here and why; type nothing\n"
    "  --help          show this text; --version shows the version\n"
    "Syntax: + ^ % hold Shift, Ctrl, Alt for the next key or (group); ~ is Enter;\n"
    "{TAB}, {F5}, {LEFT 3} ... named keys; {+} {^} {%} {~} {(} {)} {{} {}} literal.\n";

// Accepts decimal digits only, so a sign, a space or an empty value is refused. The limit of
// 3600000 (one hour) is tested after each digit, which keeps value far from overflow however long
// the text is. out is written only on success.
bool parseMs(const char* text, int& out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + (*p - '0');
        if (value > 3600000) {
            return false;
        }
    }
    out = static_cast<int>(value);
    return true;
}

// The match is exact and case-sensitive: x11 is accepted, X11 is not. On failure out keeps its
// earlier value.
bool parseBackend(const char* text, BackendKind& out) {
    if (std::strcmp(text, "x11") == 0) {
        out = BackendKind::X11;
    } else if (std::strcmp(text, "wayland") == 0) {
        out = BackendKind::Wayland;
    } else if (std::strcmp(text, "portal") == 0) {
        out = BackendKind::Portal;
    } else {
        return false;
    }
    return true;
}

// Wrong arguments: the reason on the standard error, exit status 2.
int wrongArguments(const QString& why) {
    // toLatin1() undoes the fromLatin1() in main(), so argument text quoted in the reason comes
    // out with its original bytes.
    std::fprintf(stderr, "orvane-sendkeys: %s\nTry 'orvane-sendkeys --help'.\n",
                 why.toLatin1().constData());
    return 2;
}

void pauseMs(int ms) {
    if (ms <= 0) {
        return;
    }
#ifdef _WIN32
    Sleep(static_cast<DWORD>(ms));
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

} // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    // The desktop portal backend talks D-Bus through Qt, which needs an application object.
    QCoreApplication app(argc, argv);
    // Runs before either createBackend() call below.
    registerPortalBackend();
#endif
    // The arguments are taken byte for byte (each byte one Latin-1 character), so that the
    // keystroke string reaches its parser exactly as it was given.
    QStringList args;
    // The program name at index 0 goes in too, because QCommandLineParser::parse() takes the first
    // entry as that name and skips it.
    for (int i = 0; i < argc; ++i) {
        args << QString::fromLatin1(argv[i]);
    }
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    // The third argument, a value name, is what makes an option take a value; --print and --which
    // have none and are plain flags.
    const QCommandLineOption delay(QStringLiteral("delay-ms"), QString(), QStringLiteral("N"));
    const QCommandLineOption wait(QStringLiteral("wait-ms"), QString(), QStringLiteral("N"));
    const QCommandLineOption printOption(QStringLiteral("print"));
    const QCommandLineOption backendOption(QStringLiteral("backend"), QString(),
                                           QStringLiteral("KIND"));
    const QCommandLineOption whichOption(QStringLiteral("which"));
    const QList<QCommandLineOption> options = {help,        version,       delay,      wait,
                                               printOption, backendOption, whichOption};
    QCommandLineParser parser;
    // A single-dash word is one option (-h, or a mistyped -help), never a row of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options);
    // parse() reports failure to the caller, whereas process() would end the program itself, so
    // the exit status stays 2 as documented.
    if (!parser.parse(args)) {
        return wrongArguments(command_line::parseError(parser, options, args));
    }
    // Handled before the option values are checked: --help --delay-ms x still shows the help. An
    // unknown option has already failed in parse().
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::fputs("orvane-sendkeys (Velmora Translator) " ORVANE_VERSION "\n", stdout);
        return 0;
    }
    int delayMs = 0;
    int waitMs = 0;
    BackendKind kind = BackendKind::Automatic;
    // One check serves both options; comparing addresses selects the variable that parseMs()
    // fills. When an option is repeated, value() gives the last one.
    for (const QCommandLineOption* option : {&delay, &wait}) {
        const QString name = option->names().constFirst();
        if (parser.isSet(*option) && !parseMs(parser.value(*option).toLatin1().constData(),
                                              option == &delay ? delayMs : waitMs)) {
            return wrongArguments(QStringLiteral("--%1 needs a number of milliseconds").arg(name));
        }
    }
    if (parser.isSet(backendOption) &&
        !parseBackend(parser.value(backendOption).toLatin1().constData(), kind)) {
        return wrongArguments(QStringLiteral("--backend needs x11, wayland or portal"));
    }
    const bool print = parser.isSet(printOption);
    const bool which = parser.isSet(whichOption);
    const QStringList positional = parser.positionalArguments();
    // Catches a string the shell has split: {LEFT 3} without quotes arrives as two arguments,
    // {LEFT and 3}.
    if (positional.size() > 1) {
        return wrongArguments(
            QStringLiteral("give the keystroke string as one argument (quote it)"));
    }
    // keyBytes needs its own variable because keys points into it until parsing is done. The
    // conversion restores the bytes given: a UTF-8 é came in as two Latin-1 characters and leaves
    // as the same two bytes, ready for parseUtf8().
    const QByteArray keyBytes = positional.value(0).toLatin1();
    // nullptr means that no string was given; an empty argument yields a valid pointer to an empty
    // string, so the two cases stay apart.
    const char* keys = positional.isEmpty() ? nullptr : keyBytes.constData();
    if (which) {
        if (keys != nullptr || print) {
            return wrongArguments(QStringLiteral("--which types nothing: give no keys"));
        }
        try {
            std::string why;
            auto backend = createBackend(kind, &why);
            std::printf("%s\n%s\n", backend->name().c_str(), why.c_str());
            if (const std::string notice = backend->notice(); !notice.empty()) {
                std::printf("%s\n", notice.c_str());
            }
        } catch (const KeysError& e) {
            std::fprintf(stderr, "orvane-sendkeys: %s\n", e.what());
            return 3;
        }
        return 0;
    }
    if (keys == nullptr) {
        return wrongArguments(QStringLiteral("no keystroke string given"));
    }

    // The whole string is parsed before a backend exists, so an error at its very end still means
    // that no key was sent.
    KeyActions actions;
    try {
        actions = KeystrokeParser::parseUtf8(keys);
    } catch (const KeysError& e) {
        std::fprintf(stderr, "orvane-sendkeys: %s\n", e.what());
        return 2;
    }
    // Returns before createBackend(), so --print also works where no backend is available.
    if (print) {
        std::printf("%s\n", describeActions(actions).c_str());
        return 0;
    }
    try {
        auto backend = createBackend(kind);
        backend->setDelayMs(delayMs);
        // The notice goes to the standard error here, while --which prints it as part of its
        // answer on the standard output.
        if (const std::string notice = backend->notice(); !notice.empty()) {
            std::fprintf(stderr, "orvane-sendkeys: %s\n", notice.c_str());
        }
        // The wait follows the creation of the backend, so a failure there is reported at once and
        // not after the full wait. The delay was set earlier because type() sends the keys.
        pauseMs(waitMs);
        backend->type(actions);
    } catch (const KeysError& e) {
        std::fprintf(stderr, "orvane-sendkeys: %s\n", e.what());
        return 3;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-sendkeys: typing failed: %s\n", e.what());
        return 3;
    }
    return 0;
}

// orvane-sendkeys: types a keystroke string (the syntax of return patterns) into the window
// that has the keyboard focus, exactly as a scan would. A malformed string types nothing.
//
//   orvane-sendkeys [--delay-ms N] [--wait-ms N] [--print] [--backend KIND] [--] 'KEYS'
//   orvane-sendkeys [--backend KIND] --which
//   orvane-sendkeys --help | --version
//
// Exit status: 0 typed; 1 usage; 2 malformed keystroke string; 3 no backend or typing failed.
#include "keys/KeyBackend.h"
#include "keys/KeysError.h"
#include "keys/KeystrokeParser.h"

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
    registerPortalBackend();
#endif
    int delayMs = 0;
    int waitMs = 0;
    bool print = false;
    bool which = false;
    BackendKind kind = BackendKind::Automatic;
    const char* keys = nullptr;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!optionsDone && std::strcmp(arg, "--") == 0) {
            optionsDone = true;
        } else if (!optionsDone && std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!optionsDone && std::strcmp(arg, "--version") == 0) {
            std::fputs("orvane-sendkeys (Velmora Translator) " ORVANE_VERSION "\n", stdout);
            return 0;
        } else if (!optionsDone && std::strcmp(arg, "--print") == 0) {
            print = true;
        } else if (!optionsDone && std::strcmp(arg, "--which") == 0) {
            which = true;
        } else if (!optionsDone && std::strcmp(arg, "--backend") == 0) {
            if (i + 1 >= argc || !parseBackend(argv[i + 1], kind)) {
                std::fprintf(stderr, "orvane-sendkeys: --backend needs x11, wayland or portal\n");
                return 1;
            }
            ++i;
        } else if (!optionsDone &&
                   (std::strcmp(arg, "--delay-ms") == 0 || std::strcmp(arg, "--wait-ms") == 0)) {
            int& target = arg[2] == 'd' ? delayMs : waitMs;
            if (i + 1 >= argc || !parseMs(argv[i + 1], target)) {
                std::fprintf(stderr, "orvane-sendkeys: %s needs a number of milliseconds\n", arg);
                return 1;
            }
            ++i;
        } else if (!optionsDone && arg[0] == '-' && arg[1] == '-') {
            std::fprintf(stderr, "orvane-sendkeys: unknown option %s\n%s", arg, kUsage);
            return 1;
        } else if (keys == nullptr) {
            keys = arg;
        } else {
            std::fprintf(stderr, "orvane-sendkeys: give the keystroke string as one argument "
                                 "(quote it)\n");
            return 1;
        }
    }
    if (which) {
        if (keys != nullptr || print) {
            std::fprintf(stderr, "orvane-sendkeys: --which types nothing: give no keys\n");
            return 1;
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
        std::fputs(kUsage, stderr);
        return 1;
    }

    KeyActions actions;
    try {
        actions = KeystrokeParser::parseUtf8(keys);
    } catch (const KeysError& e) {
        std::fprintf(stderr, "orvane-sendkeys: %s\n", e.what());
        return 2;
    }
    if (print) {
        std::printf("%s\n", describeActions(actions).c_str());
        return 0;
    }
    try {
        auto backend = createBackend(kind);
        backend->setDelayMs(delayMs);
        if (const std::string notice = backend->notice(); !notice.empty()) {
            std::fprintf(stderr, "orvane-sendkeys: %s\n", notice.c_str());
        }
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

// The catalogue of feature windows and maintenance commands.
#include "ui/common/FeatureWindows.h"

#include "core/AppSettings.h"

#include <map>

namespace {

// Holds the callbacks that other code registers and runs them when a menu asks, looking them up by
// enum value. Registering a filled function replaces the earlier entry and registering an empty
// one removes it, so a key found in a map has a function that can be called. A lookup that finds
// no entry gives null or does nothing. The state is one object for the whole process and has no
// lock, so registration and lookup must not run at once on two threads.
struct Catalogue {
    std::map<FeatureWindow, FeatureWindowMaker> windows;
    std::map<MaintenanceCommand, std::function<void()>> commands;
    std::function<QString()> accountingReader;
    std::function<void()> closedHandler;
    std::map<SideWindow, std::function<void()>> sideWindows;
};

// The static is built on the first call, so code that registers during program start finds it
// ready, whatever order the start-up code runs in.
Catalogue& catalogue() {
    static Catalogue c;
    return c;
}

} // namespace

namespace FeatureWindows {

void registerWindow(FeatureWindow kind, FeatureWindowMaker maker) {
    if (maker) {
        catalogue().windows[kind] = std::move(maker);
    } else {
        catalogue().windows.erase(kind);
    }
}

bool has(FeatureWindow kind) {
    return catalogue().windows.count(kind) != 0;
}

// Null has two causes that the caller cannot tell apart: no maker is registered, or the maker gave
// up.
std::unique_ptr<QWidget> make(FeatureWindow kind, WindowRequester requester) {
    const auto it = catalogue().windows.find(kind);
    return it == catalogue().windows.end() ? nullptr : it->second(requester);
}

QWidget* open(FeatureWindow kind, WindowRequester requester, QWidget& owner,
              const std::function<bool()>& mayOpen, const std::function<void()>& beforeShow) {
    if (!has(kind)) {
        return nullptr;
    }
    if (mayOpen && !mayOpen()) {
        return nullptr;
    }
    std::unique_ptr<QWidget> made = make(kind, requester);
    if (!made) {
        return nullptr;
    }
    // A window of its own in spite of the parent: the menu's window hides while it shows.
    made->setParent(&owner, made->windowFlags() | Qt::Window);
    made->setAttribute(Qt::WA_DeleteOnClose);
    // From here closing the window or deleting the owner deletes it. If the unique_ptr kept it,
    // the window would be destroyed on return.
    QWidget* window = made.release();
    if (beforeShow) {
        beforeShow();
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void registerCommand(MaintenanceCommand kind, std::function<void()> command) {
    if (command) {
        catalogue().commands[kind] = std::move(command);
    } else {
        catalogue().commands.erase(kind);
    }
}

bool has(MaintenanceCommand kind) {
    return catalogue().commands.count(kind) != 0;
}

void run(MaintenanceCommand kind) {
    const auto it = catalogue().commands.find(kind);
    if (it != catalogue().commands.end()) {
        it->second();
    }
}

void setAccountingSystemReader(std::function<QString()> reader) {
    catalogue().accountingReader = std::move(reader);
}

// The reader is called anew each time, so the result follows its current text and is not stored
// here.
QString currentAccountingSystem() {
    if (catalogue().accountingReader) {
        return catalogue().accountingReader();
    }
    return appSettings().Accounting;
}

void setClosedHandler(std::function<void()> handler) {
    catalogue().closedHandler = std::move(handler);
}

void featureWindowClosed() {
    if (catalogue().closedHandler) {
        catalogue().closedHandler();
    }
}

void registerSideWindow(SideWindow kind, std::function<void()> show) {
    if (show) {
        catalogue().sideWindows[kind] = std::move(show);
    } else {
        catalogue().sideWindows.erase(kind);
    }
}

bool has(SideWindow kind) {
    return catalogue().sideWindows.count(kind) != 0;
}

void show(SideWindow kind) {
    const auto it = catalogue().sideWindows.find(kind);
    if (it != catalogue().sideWindows.end()) {
        it->second();
    }
}

void clearAll() {
    // The object itself stays and only its contents are replaced, so the static serves later
    // registrations.
    catalogue() = Catalogue{};
}

} // namespace FeatureWindows

// The services of one run of the program, made once at start-up and handed to every window,
// controller and command that needs them: the settings store (the current settings and their
// `changed` signal), the prompter (message boxes, the input box and file dialogs, which tests
// answer from a script), and the database locator over the current settings. Nothing reaches
// these through a global.
#pragma once

#include "store/DatabaseLocator.h"
#include "store/SettingsStore.h"

class Prompter;

struct AppContext {
    SettingsStore& settings;
    Prompter& prompter;

    // Where the data tables are for the current settings (never asks).
    DatabaseLocation locateDatabase() const { return ::locateDatabase(settings.current()); }
};

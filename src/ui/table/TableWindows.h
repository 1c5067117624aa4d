// The translation table window in the window catalogue: "&Data" > "&Translation Table" of
// the main window and "Translation Table" of the tray menu open a new one, loaded afresh.
#pragma once

void registerTranslationTableWindow();

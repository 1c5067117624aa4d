// Reads the current XKB keymap of an X display into an XkbLayout.
#pragma once

#include "keys/x11/XkbLayout.h"

struct _XDisplay;

// Throws KeysError when the server does not answer with a keymap.
XkbLayout readXkbLayout(_XDisplay* display);

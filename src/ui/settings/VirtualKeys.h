// The key codes of the command keys database: Windows virtual-key codes, which is what the
// delivered CmdKeys.mdb and any shared copy from another machine store. Qt's key events
// are translated to them here.
#pragma once

#include <QtGlobal>

#include <optional>

// The virtual-key code of a Qt key, or no value for a key without one. `keypad` tells a
// key of the numeric keypad (its digits and operators have codes of their own).
std::optional<int> virtualKeyCode(int qtKey, bool keypad = false);

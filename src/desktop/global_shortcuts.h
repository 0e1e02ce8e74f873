#pragma once

#include <memory>

#include "shortcuts/action_shortcut.h"

namespace tirvel::desktop {

// One registration of the platform's system-wide shortcuts: X11 key grabs on Linux (shortcuts_x11.cpp),
// RegisterHotKey on Windows (shortcuts_win.cpp). Create it on the GUI thread; several may live side by side.
std::unique_ptr<GlobalShortcuts> make_global_shortcuts();

}  // namespace tirvel::desktop

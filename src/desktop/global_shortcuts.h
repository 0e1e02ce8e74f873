#pragma once

#include <memory>

#include "shortcuts/action_shortcut.h"

namespace tirvel::desktop {

// One registration of the platform's system-wide shortcuts, for `action`: on Linux the desktop's GlobalShortcuts
// portal in a Wayland session that offers it (shortcuts_portal.cpp), else X11 key grabs (shortcuts_x11.cpp);
// RegisterHotKey on Windows (shortcuts_win.cpp). Create it on the GUI thread; several may live side by side.
std::unique_ptr<GlobalShortcuts> make_global_shortcuts(ShortcutAction action);

}  // namespace tirvel::desktop

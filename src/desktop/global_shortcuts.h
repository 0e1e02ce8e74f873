#pragma once

#include <memory>

#include "shortcuts/action_shortcut.h"
#include "shortcuts/gnome_keys.h"

namespace tirvel::desktop {

// One registration of the platform's system-wide shortcuts, for `action`: on Linux the desktop's GlobalShortcuts
// portal in a Wayland session that offers it (shortcuts_portal.cpp), falling back to an X11 key grab where the portal
// refuses, else X11 key grabs (shortcuts_x11.cpp); RegisterHotKey on Windows (shortcuts_win.cpp). Create it on the GUI
// thread; several may live side by side.
std::unique_ptr<GlobalShortcuts> make_global_shortcuts(ShortcutAction action);

// GNOME's custom keyboard shortcuts, in a session whose XDG_CURRENT_DESKTOP names GNOME (gnome_keys_linux.cpp);
// none elsewhere.
std::unique_ptr<GnomeKeys> make_gnome_keys();

}  // namespace tirvel::desktop

#pragma once

#include "shell/shell.h"

namespace tirvel::desktop {

// Whether the active window is full-screen and whether the session is locked (or the screen saver runs): in a
// Wayland session the compositor's window list (wayland_toplevels.cpp), X11's _NET_WM_STATE_FULLSCREEN on the
// _NET_ACTIVE_WINDOW, the screen-saver extension where the server has it, logind's
// LockedHint and the freedesktop and GNOME screen-saver services (desktop_state_x11.cpp); the
// system's notification state on Windows (desktop_state_win.cpp). On the GUI thread.
DesktopState read_desktop_state();

}  // namespace tirvel::desktop

#pragma once

#include "shell/shell.h"

namespace tirvel::desktop {

// Whether the active window is full-screen, whether the session is locked (or the screen saver runs), and whether the
// desktop's Do Not Disturb is on (GNOME's banners switched off, KDE's notifications inhibited): in a
// Wayland session the compositor's window list (wayland_toplevels.cpp), X11's _NET_WM_STATE_FULLSCREEN on the
// _NET_ACTIVE_WINDOW, the screen-saver extension where the server has it, logind's
// LockedHint and the freedesktop and GNOME screen-saver services (desktop_state_x11.cpp); the
// system's notification state on Windows (desktop_state_win.cpp). With `with_idle`, also how long since the user's
// last input: the X server's screen-saver extension, GNOME's idle monitor or the freedesktop screen saver over D-Bus,
// then logind's idle hint; the system's last input on Windows. On the GUI thread.
DesktopState read_desktop_state(bool with_idle = true);

}  // namespace tirvel::desktop

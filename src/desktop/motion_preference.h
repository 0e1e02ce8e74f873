#pragma once

namespace tirvel::desktop {

// Whether the desktop asks programs for less motion: GNOME's or GTK's "enable animations" switched off on Linux
// (motion_preference_linux.cpp), client-area animations switched off on Windows (motion_preference_win.cpp).
// Read afresh at every call on Windows (a cheap system query); on Linux GNOME's switch as gnome_setting() reads it
// (a change is followed within a glow or two), GTK's file at every call.
bool desktop_reduces_motion();

}  // namespace tirvel::desktop

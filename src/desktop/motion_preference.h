#pragma once

namespace tirvel::desktop {

// Whether the desktop asks programs for less motion: GNOME's or GTK's "enable animations" switched off on Linux
// (motion_preference_linux.cpp), client-area animations switched off on Windows (motion_preference_win.cpp).
// Read once, at the first call; a change is seen at the next start.
bool desktop_reduces_motion();

}  // namespace tirvel::desktop

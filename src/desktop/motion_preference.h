#pragma once

namespace tirvel::desktop {

// Whether the desktop asks programs for less motion: GNOME's or GTK's "enable animations" switched off on Linux
// (motion_preference_linux.cpp), client-area animations switched off on Windows (motion_preference_win.cpp).
// Read afresh at every call on Windows (a cheap system query); on Linux the answer of the last reading is given at
// once and a new reading starts in the background when it is more than two seconds old (asking gsettings takes a
// process), so a change of the desktop's setting is followed within a glow or two.
bool desktop_reduces_motion();

}  // namespace tirvel::desktop

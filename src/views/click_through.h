#pragma once

class QWidget;

namespace tirvel::views {

// Keeps clicks passing through a glow's window (flagged Qt::WindowTransparentForInput) where the desktop would
// otherwise stop honouring that: through XWayland on GNOME's Mutter, which gives an X11 window's empty input shape
// to its surface only at the first frame after the shape (or another of the window's regions) last changed, and on
// every later frame lets the whole window take the clicks again. So before each frame the window's opaque region
// (_NET_WM_OPAQUE_REGION, which says nothing of a translucent glow either way) is switched between none and an empty
// one, and once the frames stop one more is drawn after a last switch. Elsewhere it does nothing.
#ifdef __linux__
void keep_clicks_passing(QWidget* window);
#else
inline void keep_clicks_passing(QWidget*) {}
#endif

}  // namespace tirvel::views

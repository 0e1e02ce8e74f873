#pragma once

#include <memory>

#include "autostart/autostart.h"

namespace tirvel::desktop {

// The log-on registration of this executable with "--minimized": the XDG autostart entry on Linux
// (autostart_linux.cpp), the per-user Run key on Windows (autostart_win.cpp).
std::unique_ptr<Autostart> make_autostart();

}  // namespace tirvel::desktop

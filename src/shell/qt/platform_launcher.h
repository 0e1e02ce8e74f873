#pragma once

#include <memory>

#include "commands/launcher.h"

namespace tirvel::qt {

// xdg-open on Linux (launcher_linux.cpp), rundll32's URL handler on Windows (launcher_win.cpp).
std::unique_ptr<Launcher> make_launcher();

}  // namespace tirvel::qt

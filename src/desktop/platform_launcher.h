#pragma once

#include <memory>

#include "commands/launcher.h"
#include "support/environment.h"

namespace tirvel::desktop {

// xdg-open on Linux (launcher_linux.cpp), the shell's handler for the address on Windows (launcher_win.cpp).
// `given`: the environment the program was started with, for the programs it starts.
std::unique_ptr<Launcher> make_launcher(const Environment& given);

}  // namespace tirvel::desktop

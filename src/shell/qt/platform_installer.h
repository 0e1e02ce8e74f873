#pragma once

#include <functional>
#include <memory>

#include "support/error.h"
#include "updater/updater.h"

namespace tirvel::qt {

// What an installer needs from the running program to hand over to the new version: give up the single-instance
// claim (so that the new process does not hand over to this one), take it back if the hand-over fails, and end.
struct Handover {
    std::function<void()> release;
    std::function<void()> reclaim;
    std::function<void()> quit;
};

// Linux: replaces the portable program folder and starts the new version with "--minimized"
// (installer_linux.cpp). Windows: starts the verified installer (installer_win.cpp). Either ends this process.
std::unique_ptr<Installer> make_installer(Handover handover);

}  // namespace tirvel::qt

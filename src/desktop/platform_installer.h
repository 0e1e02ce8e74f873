#pragma once

#include <QCoreApplication>

#include <functional>
#include <memory>

#include "desktop/gui_thread.h"
#include "support/environment.h"
#include "support/error.h"
#include "updater/updater.h"

namespace tirvel::desktop {

// What an installer needs from the running program to hand over to the new version: give up the single-instance
// claim (so that the new process does not hand over to this one), take it back if the hand-over fails, and end.
struct Handover {
    std::function<void()> release;
    std::function<void()> reclaim;
    std::function<void()> quit;
    Environment environment;  // the one the program was started with, for the new version
};

// On the GUI thread: gives up the claim and runs `start`. When that fails, takes the claim back and answers its
// failure; otherwise runs `started` and ends this process's event loop.
inline Status hand_over(const Handover& handover, const std::function<Status()>& start,
                        const std::function<void()>& started) {
    return on_thread_of(QCoreApplication::instance(), [&]() -> Status {
        handover.release();
        if (auto r = start(); !r) {
            handover.reclaim();
            return r;
        }
        started();
        handover.quit();
        return {};
    });
}

// Linux: replaces the portable program folder and starts the new version with "--minimized"
// (installer_linux.cpp). Windows: starts the verified installer (installer_win.cpp). Either ends this process.
std::unique_ptr<Installer> make_installer(Handover handover);

}  // namespace tirvel::desktop

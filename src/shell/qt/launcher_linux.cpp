/*
 * Supplies an XdgOpenLauncher as the platform's Launcher, owned by the caller.
 */
#include "shell/qt/platform_launcher.h"
#include "support/spawn_posix.h"

namespace tirvel::qt {

std::unique_ptr<Launcher> make_launcher() {
    return std::make_unique<XdgOpenLauncher>();
}

}  // namespace tirvel::qt

/*
 * Opens addresses through XdgOpenLauncher, built with the environment the caller gives.
 */
#include "desktop/platform_launcher.h"
#include "support/spawn_posix.h"

namespace tirvel::desktop {

std::unique_ptr<Launcher> make_launcher(const Environment& given) {
    return std::make_unique<XdgOpenLauncher>(given);
}

}  // namespace tirvel::desktop

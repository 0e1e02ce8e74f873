/*
 * Builds the autostart object from the environment and the running program's path, which Qt can
 * supply only once a QCoreApplication exists.
 */
#include <QCoreApplication>

#include <cstdlib>

#include "autostart/xdg_autostart.h"
#include "desktop/platform_autostart.h"

namespace tirvel::desktop {

std::unique_ptr<Autostart> make_autostart() {
    return std::make_unique<XdgAutostart>(xdg_config_home(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")),
                                          QCoreApplication::applicationFilePath().toStdString());
}

}  // namespace tirvel::desktop

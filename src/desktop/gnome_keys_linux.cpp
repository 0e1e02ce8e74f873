#include <QCoreApplication>
#include <QtGlobal>

#include "desktop/global_shortcuts.h"
#include "support/spawn_posix.h"

extern char** environ;

namespace tirvel::desktop {

// gsettings with its arguments as a list, never through a shell: a program path with blanks or quotes stays one
// argument. It reaches the user's settings as GNOME's own programs do (dconf, or GSETTINGS_BACKEND's choice).
std::unique_ptr<GnomeKeys> make_gnome_keys() {
    if (!qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QStringLiteral("GNOME"))) return nullptr;
    return std::make_unique<GnomeKeys>(
        [](const std::vector<std::string>& args) { return run_captured("gsettings", args, environment_of(environ)); },
        QCoreApplication::applicationFilePath().toStdString());
}

}  // namespace tirvel::desktop

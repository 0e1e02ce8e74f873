/*
 * Asks GNOME's setting first and reads GTK's files only when that gives no answer, so a GNOME
 * "true" wins over a GTK "false".
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "desktop/gnome_settings.h"
#include "desktop/motion_preference.h"
#include "support/text.h"

namespace tirvel::desktop {

namespace {

// GTK's own settings file: "gtk-enable-animations = false" (or 0) in gtk-3.0/settings.ini or gtk-4.0/settings.ini.
std::optional<bool> gtk_animations() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_CONFIG_HOME counts as unset: HOME=/home/a then gives /home/a/.config.
    std::filesystem::path base = config && *config ? config : home ? std::filesystem::path(home) / ".config" : "";
    if (base.empty()) return std::nullopt;
    // The first file that holds the key decides; a missing file yields no lines and the next is
    // tried.
    for (const char* version : {"gtk-4.0", "gtk-3.0"}) {
        std::ifstream in(base / version / "settings.ini");
        for (std::string line; std::getline(in, line);) {
            auto equals = line.find('=');
            if (equals == std::string::npos || trim_blanks(line.substr(0, equals)) != "gtk-enable-animations") {
                continue;
            }
            auto value = trim_blanks(std::string_view(line).substr(equals + 1));
            return !(value == "false" || value == "0" || value == "FALSE");
        }
    }
    return std::nullopt;
}

}  // namespace

bool desktop_reduces_motion() {
    auto animations = gnome_setting("org.gnome.desktop.interface", "enable-animations");
    if (!animations) animations = gtk_animations();
    // An empty optional does not equal false, so without any answer motion stays on.
    return animations == false;
}

}  // namespace tirvel::desktop

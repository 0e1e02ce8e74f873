#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "desktop/motion_preference.h"
#include "support/text.h"

namespace tirvel::desktop {

namespace {

// GNOME (and desktops that share its settings): `gsettings get org.gnome.desktop.interface enable-animations`.
std::optional<bool> gnome_animations() {
    std::FILE* pipe = ::popen("gsettings get org.gnome.desktop.interface enable-animations 2>/dev/null", "r");
    if (!pipe) return std::nullopt;
    char buffer[32] = {};
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    auto answer = trim_blanks(std::string_view(buffer, n));
    if (answer == "true") return true;
    if (answer == "false") return false;
    return std::nullopt;
}

// GTK's own settings file: "gtk-enable-animations = false" (or 0) in gtk-3.0/settings.ini or gtk-4.0/settings.ini.
std::optional<bool> gtk_animations() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path base = config && *config ? config : home ? std::filesystem::path(home) / ".config" : "";
    if (base.empty()) return std::nullopt;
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

bool read_reduces_motion() {
    auto animations = gnome_animations();
    if (!animations) animations = gtk_animations();
    return animations == false;
}

}  // namespace

bool desktop_reduces_motion() {
    using Clock = std::chrono::steady_clock;
    static std::atomic<bool> reduces = read_reduces_motion();
    static std::atomic<Clock::rep> read_at = Clock::now().time_since_epoch().count();
    static std::atomic<bool> reading = false;
    auto now = Clock::now().time_since_epoch().count();
    if (now - read_at.load() > Clock::duration(std::chrono::seconds(2)).count() && !reading.exchange(true)) {
        std::thread([] {
            reduces = read_reduces_motion();
            read_at = Clock::now().time_since_epoch().count();
            reading = false;
        }).detach();
    }
    return reduces;
}

}  // namespace tirvel::desktop

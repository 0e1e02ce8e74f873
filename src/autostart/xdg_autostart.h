#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "autostart/autostart.h"

namespace tirvel {

// The XDG autostart entry "<config home>/autostart/tirvel.desktop", which desktops start at log-on.
class XdgAutostart final : public Autostart {
  public:
    XdgAutostart(std::filesystem::path config_home, std::filesystem::path executable)
        : entry_(std::move(config_home) / "autostart" / "tirvel.desktop"), executable_(std::move(executable)) {}

    // Present, not hidden and not switched off by the desktop's own setting.
    Result<bool> is_enabled() override;
    // Writes the entry (atomically: a temporary file renamed into place).
    Status enable() override;
    // Removes the entry; no entry is not an error.
    Status disable() override;

    const std::filesystem::path& entry() const { return entry_; }

  private:
    std::filesystem::path entry_;
    std::filesystem::path executable_;
};

// The value of an Exec key that runs `args` exactly, quoted and escaped as Desktop Entry files require.
std::string desktop_exec_line(const std::vector<std::string>& args);

// $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config.
std::filesystem::path xdg_config_home(const char* xdg_config_home, const char* home);

}  // namespace tirvel

#pragma once

#include <string>
#include <vector>

#include "commands/launcher.h"
#include "support/error.h"

namespace tirvel {

// Starts `program` (looked up in PATH) with exactly `args`, without a shell and without waiting; a background
// thread reaps it. Fails with the system's text when it cannot be started.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Linux and other free desktops: xdg-open.
class XdgOpenLauncher final : public Launcher {
  public:
    Status open_url(const std::string& url) override { return spawn_detached("xdg-open", {url}); }
};

}  // namespace tirvel

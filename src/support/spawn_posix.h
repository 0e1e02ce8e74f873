#pragma once

#include <string>
#include <vector>

#include "commands/launcher.h"
#include "support/environment.h"
#include "support/error.h"

namespace tirvel {

// Starts `program` (looked up in PATH) with exactly `args` and the environment `env`, without a shell and without
// waiting; a background thread reaps it. Fails with the system's text when it cannot be started.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args, const Environment& env);

// Runs `program` (looked up in PATH) with exactly `args` and the environment `env`, without a shell, and waits for
// it: what it printed on its standard output, or a failure with what it printed on its standard error when it could
// not start or did not exit with 0.
Result<std::string> run_captured(const std::string& program, const std::vector<std::string>& args,
                                 const Environment& env);

// Linux and other free desktops: xdg-open, with the environment the user started the program with (not the one
// it set for itself, which would, say, send a browser started from a Wayland session to XWayland).
class XdgOpenLauncher final : public Launcher {
  public:
    explicit XdgOpenLauncher(Environment env) : env_(std::move(env)) {}
    Status open_url(const std::string& url) override { return spawn_detached("xdg-open", {url}, env_); }

  private:
    Environment env_;
};

}  // namespace tirvel

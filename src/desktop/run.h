#pragma once

#include <functional>

#include "commands/commands.h"
#include "desktop/view_host_client.h"
#include "scheduler/engine.h"
#include "support/environment.h"

namespace tirvel::desktop {

// Registers commands beyond the program's own (the end-to-end build's test hooks).
using ExtraCommands = std::function<void(CommandRouter&, const CommandContext&)>;

struct RunOptions {
    ExtraCommands extra;
    // The update server and key (the end-to-end build points them at a local server).
    std::optional<UpdaterConfig> updates = built_in_updater_config();
    ViewHostTimings views;
    std::chrono::seconds prewarm = SchedulerEngine::kPrewarm;
    // Builds the settings window hidden at start-up even with --minimized (the end-to-end build calls commands
    // through its page).
    bool settings_at_start = false;
    // Glows are held while the user is away (no input for some minutes; the end-to-end build, whose X server never
    // sees a person, says no unless a test asks).
    bool idle_time = true;
};

// Builds the resident program and runs its event loop; returns the process exit code.
// `given`: the environment the program was started with, before it set anything for itself; programs it starts for
// the user (the browser, the new version after an update) get this one.
int run(int argc, char** argv, const Environment& given, const RunOptions& options = {});

}  // namespace tirvel::desktop

#pragma once

#include <functional>

#include "commands/commands.h"
#include "support/environment.h"

namespace tirvel::qt {

// Registers commands beyond the program's own (the end-to-end build's test hooks).
using ExtraCommands = std::function<void(CommandRouter&, const CommandContext&)>;

// Builds the desktop program and runs its event loop; returns the process exit code.
// `updates`: the update server and key (the end-to-end build points them at a local server).
// `given`: the environment the program was started with, before it set anything for itself; programs it starts for
// the user (the browser, the new version after an update) get this one.
int run(int argc, char** argv, const Environment& given, const ExtraCommands& extra = {},
        std::optional<UpdaterConfig> updates = built_in_updater_config());

}  // namespace tirvel::qt

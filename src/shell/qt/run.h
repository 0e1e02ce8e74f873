#pragma once

#include <functional>

#include "commands/commands.h"

namespace tirvel::qt {

// Registers commands beyond the program's own (the end-to-end build's test hooks).
using ExtraCommands = std::function<void(CommandRouter&, const CommandContext&)>;

// Builds the desktop program and runs its event loop; returns the process exit code.
int run(int argc, char** argv, const ExtraCommands& extra = {});

}  // namespace tirvel::qt

#pragma once

namespace tirvel::qt {

// Builds the desktop program and runs its event loop; returns the process exit code.
int run(int argc, char** argv);

}  // namespace tirvel::qt

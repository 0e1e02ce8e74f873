#pragma once

namespace tirvel::desktop {

// Ends the event loop (exit code 0) when the system asks the process to stop (SIGTERM, SIGINT, SIGHUP),
// as at logout, so that the program closes its windows and flushes its log. Calling it again installs the
// handlers again (the web engine resets them while it starts).
void quit_on_termination_signals();

}  // namespace tirvel::desktop

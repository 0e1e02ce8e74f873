#include "desktop/quit_signals.h"

namespace tirvel::desktop {

// Windows ends a session through window messages, which Qt turns into an orderly quit; there are no signals to
// catch.
void quit_on_termination_signals() {}

}  // namespace tirvel::desktop

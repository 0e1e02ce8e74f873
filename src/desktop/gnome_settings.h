#pragma once

#include <optional>

namespace tirvel::desktop {

// A yes-or-no setting of GNOME (and of desktops that share its settings), as `gsettings get SCHEMA KEY` answers it;
// nothing where it does not answer. Asking takes a process: the first ask of a key waits for its answer, later ones
// get the last answer at once and start a new reading in the background when it is more than two seconds old, so a
// change is followed within a glow or two. Any thread.
std::optional<bool> gnome_setting(const char* schema, const char* key);

}  // namespace tirvel::desktop

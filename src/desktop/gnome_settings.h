#pragma once

#include <optional>

namespace tirvel::desktop {

// A yes-or-no setting of GNOME (and of desktops that share its settings), as `gsettings get SCHEMA KEY` answers it;
// nothing where it does not answer. Asking takes a process: the first ask of a key waits for its answer, and so does
// one whose last answer is over a minute old; others get the last answer at once and start a new reading in the
// background when it is more than two seconds old. A glow's preparation ten seconds ahead renews the answer its due
// second then gets. Any thread.
std::optional<bool> gnome_setting(const char* schema, const char* key);

}  // namespace tirvel::desktop

#pragma once

#include <chrono>
#include <optional>

#include "app/app_state.h"
#include "support/error.h"
#include "support/time.h"

namespace tirvel {

// Quiet: glows come without their sound and notification for `for_` from now (whole seconds), or, with none, the
// sound and notifications are back. Kept as the instant it ends in the "quiet_until" setting, so that it ends by
// itself, also across a restart.
Status set_quiet(const AppState& state, const Clock& clock, std::optional<std::chrono::minutes> for_);

}  // namespace tirvel

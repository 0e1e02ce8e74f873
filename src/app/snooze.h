#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/app_state.h"
#include "support/error.h"
#include "support/time.h"

namespace tirvel {

// Puts off the newest glow: it is dismissed with the method "snooze" (not counted as completed, not undoable) and
// its reminder glows again `by` later, once, whatever its schedule says; kept in the database, so a restart keeps
// it. The snoozed firing's id, or none when nothing was on screen.
Result<std::optional<std::int64_t>> snooze_current_glow(const AppState& state, const Clock& clock,
                                                        std::chrono::minutes by);

}  // namespace tirvel

/*
 * Stores the instant a quiet ends, or null to end it now, and only then tells the board, so that
 * its reading finds the new value.
 */
#include "app/quiet.h"

#include "app/now.h"
#include "db/settings.h"
#include "support/log.h"

namespace tirvel {

Status set_quiet(const AppState& state, const Clock& clock, std::optional<std::chrono::minutes> for_) {
    auto c = state.db->acquire();
    if (!c) return std::unexpected(c.error());
    // At 10:07:30.8, 30 minutes gives 10:37:30.
    Json until =
        for_ ? Json(format_rfc3339(std::chrono::floor<std::chrono::seconds>(clock.utc_now()) + *for_)) : Json(nullptr);
    if (auto r = db::write_setting(**c, "quiet_until", until); !r) return r;
    logging::log("tirvel_lib::tray", logging::Level::info, "tray: quiet until ", until.dump());
    if (state.now) state.now->changed();
    return {};
}

}  // namespace tirvel

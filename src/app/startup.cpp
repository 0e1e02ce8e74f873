/*
 * Builds the shared state in the order its parts need each other: start_core opens the log, then
 * the database, and make_app_state creates the members on that pool. The overlay manager comes
 * before the board, which reads from it, and is then given the board to notify. The board keeps
 * the shell, executor and timers by reference, so they must outlive it.
 */
#include "app/startup.h"

#include <algorithm>

#include "app/now.h"
#include "db/open.h"
#include "support/log.h"

namespace tirvel {

std::filesystem::path resolve_data_dir(const std::optional<std::filesystem::path>& data_home,
                                       const std::filesystem::path& temp_dir) {
    // An empty data home counts as none; joined as it is, it would give a path relative to the
    // working directory.
    if (data_home && !data_home->empty()) return *data_home / kIdentifier;
    return temp_dir / "tirvel";
}

AppState make_app_state(std::shared_ptr<db::Pool> pool, Shell& shell, Executor& executor, Timers& timers,
                        std::shared_ptr<const Clock> clock) {
    auto overlay = OverlayManager::create(OverlayManager::Deps{shell, pool, clock, timers});
    auto now = std::make_shared<NowBoard>(NowBoard::Deps{pool, overlay, shell, executor, timers, clock});
    // Weak, because the board already owns the overlay manager: a strong pointer here would close
    // a cycle and neither would be freed.
    overlay->set_change_listener([weak = std::weak_ptr(now)] {
        if (auto board = weak.lock()) board->changed();
    });
    return AppState{std::move(pool), std::move(overlay), std::make_shared<SchedulerChannel>(kSchedulerChannelCapacity),
                    std::make_shared<DismissHistory>(), std::move(now)};
}

Result<AppState> start_core(const std::filesystem::path& data_dir, Shell& shell, Executor& executor, Timers& timers,
                            std::shared_ptr<const Clock> clock) {
    auto log_dir = data_dir / "logs";
    std::error_code ignored;
    // A failure here does not end the start by itself; a failing logging::init does.
    std::filesystem::create_directories(log_dir, ignored);
    if (auto r = logging::init(log_dir); !r) return std::unexpected(r.error());
    logging::log(logging::target::app, logging::Level::info, "tirvel starting, data dir = ", data_dir);

    auto pool = db::open_database(data_dir, clock);
    if (!pool) {
        // Also in the log, for a start at login that nobody watches.
        logging::log(logging::target::app, logging::Level::error,
                     "tirvel: error while running the application: ", pool.error().what());
        return std::unexpected(pool.error());
    }

    return make_app_state(*pool, shell, executor, timers, std::move(clock));
}

}  // namespace tirvel

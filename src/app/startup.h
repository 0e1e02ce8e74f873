#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/app_state.h"
#include "shell/shell.h"
#include "support/executor.h"
#include "support/time.h"
#include "tirvel_version.h"

namespace tirvel {

inline constexpr std::string_view kProductName = "Tirvel";
inline constexpr std::string_view kIdentifier = "app.tirvel.desktop";
inline constexpr std::string_view kMinimizedFlag = "--minimized";

// The per-user data home joined with the identifier; the temporary folder joined with "tirvel" when the platform
// has no data home.
std::filesystem::path resolve_data_dir(const std::optional<std::filesystem::path>& data_home,
                                       const std::filesystem::path& temp_dir);

// Start-up up to the shared state: the "logs" folder, logging, the database (migrated and seeded), the overlay
// manager, the scheduler channel, the recent-dismissals record and the board of what the program is doing. Fails
// when the database cannot be opened.
Result<AppState> start_core(const std::filesystem::path& data_dir, Shell& shell, Executor& executor, Timers& timers,
                            std::shared_ptr<const Clock> clock);

// The shared state on an open database: each member made and wired to the others.
AppState make_app_state(std::shared_ptr<db::Pool> pool, Shell& shell, Executor& executor, Timers& timers,
                        std::shared_ptr<const Clock> clock);

}  // namespace tirvel

#pragma once

#include <filesystem>
#include <memory>

#include "db/pool.h"
#include "support/error.h"
#include "support/time.h"

namespace tirvel::db {

inline constexpr std::string_view kDatabaseFileName = "tirvel.sqlite";

// Creates the data directory, opens "tirvel.sqlite" in it, brings the schema up to date (repairing drifted
// checksums) and seeds the default glow style when there is none. Returns the pool every other part uses.
Result<std::shared_ptr<Pool>> open_database(const std::filesystem::path& data_dir,
                                            std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>(),
                                            Pool::Options options = {});

}  // namespace tirvel::db

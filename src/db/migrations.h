#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "db/sqlite.h"
#include "support/error.h"

namespace tirvel::db {

struct EmbeddedMigration {
    std::int64_t version;
    std::string_view description;
    std::string_view sql;  // byte for byte as in migrations/
};

// The migrations compiled into the program, in version order.
std::span<const EmbeddedMigration> embedded_migrations();

using Checksum = std::array<std::uint8_t, 48>;

// SHA-384 of the exact SQL text.
Checksum checksum_of(std::string_view sql);

// Named and laid out like the bookkeeping table of the sqlx migrator, which databases written by earlier builds
// of the program carry: such a database is migrated in place (after one checksum repair), never started afresh.
inline constexpr std::string_view kMigrationsTable = "_sqlx_migrations";

struct MigrationFailure {
    Error error;
    std::optional<std::int64_t> mismatched_version;  // set when a recorded checksum differs from the embedded one
};

// Applies the migrations not yet recorded, each in its own transaction. Refuses partially applied migrations,
// recorded versions it does not know (a newer build) and recorded checksums that differ, stopping at the first.
std::expected<void, MigrationFailure> run_migrations(Connection& connection,
                                                     std::span<const EmbeddedMigration> migrations);

// run_migrations, repairing drifted checksums: the stored checksum is rewritten to the embedded one (the stored
// schema is taken as correct; the migration is not run again) and the run repeated, at most 8 times.
// Failures are logged against `db_path` before they are returned.
Status migrate_with_checksum_repair(Connection& connection, std::span<const EmbeddedMigration> migrations,
                                    const std::filesystem::path& db_path);

}  // namespace tirvel::db

/*
 * Brings the database up in stages: directory, pool, migrations, default row. One connection
 * borrowed from the pool does both the migrating and the seeding, and goes back when the function
 * returns. An error at one stage ends the call, so the caller receives a pool only once the later
 * stages have succeeded too.
 */
#include "db/open.h"

#include <system_error>

#include "db/migrations.h"
#include "support/path_text.h"

namespace tirvel::db {

namespace {

Status seed_default_glow_style(Connection& c) {
    auto count = c.prepare("SELECT COUNT(*) FROM glow_styles");
    if (!count) return std::unexpected(count.error());
    auto row = count->step();
    if (!row) return std::unexpected(row.error());
    // Any existing row, whatever its values, suppresses the insert, so this can run at each
    // opening without piling up duplicates or overwriting a changed style.
    if (count->int64(0) > 0) return {};
    return c.exec(
        "INSERT INTO glow_styles (edges, size_px, color, opacity, pulse, completion_effect) "
        "VALUES ('[\"top\"]', 120, '#8AB4F8', 0.6, 0, 'none')");
}

}  // namespace

Result<std::shared_ptr<Pool>> open_database(const std::filesystem::path& data_dir, std::shared_ptr<const Clock> clock,
                                            Pool::Options options) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return std::unexpected(Error(ec.message()).context("creating app data dir at " + path_text(data_dir)));

    auto path = data_dir / kDatabaseFileName;
    auto pool = Pool::open(path, options, std::move(clock));
    if (!pool) return std::unexpected(std::move(pool.error()).context("opening sqlite at " + path_text(path)));

    auto connection = (*pool)->acquire();
    if (!connection)
        return std::unexpected(std::move(connection.error()).context("opening sqlite at " + path_text(path)));
    if (auto r = migrate_with_checksum_repair(**connection, embedded_migrations(), path); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = seed_default_glow_style(**connection); !r) {
        return std::unexpected(std::move(r.error()).context("seeding the default glow style"));
    }
    return pool;
}

}  // namespace tirvel::db

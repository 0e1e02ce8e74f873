/*
 * Brings a database up to the embedded migrations and records each one with a SHA-384 checksum of
 * its SQL. run_migrations checks the recorded history first, then applies what is absent from it,
 * and stops at the first problem. migrate_with_checksum_repair wraps it: when the problem is a
 * changed checksum, it rewrites the stored one and runs everything again, up to a limit.
 * MigrationFailure carries the version that makes this distinction possible.
 */
#include "db/migrations.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/log.h"
#include "support/path_text.h"
#include "support/sha384.h"

namespace tirvel::db {

namespace {

using logging::Level;
namespace target = logging::target;

// mismatch is set only for a changed checksum; it is what tells the caller that a repair may be
// tried.
std::unexpected<MigrationFailure> failure(Error error, std::optional<std::int64_t> mismatch = std::nullopt) {
    return std::unexpected(MigrationFailure{std::move(error), mismatch});
}

struct Recorded {
    std::int64_t version;
    Blob checksum;
};

Status create_table(Connection& c) {
    return c.exec("CREATE TABLE IF NOT EXISTS " + std::string(kMigrationsTable) +
                  " (\n"
                  "    version BIGINT PRIMARY KEY,\n"
                  "    description TEXT NOT NULL,\n"
                  "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                  "    success BOOLEAN NOT NULL,\n"
                  "    checksum BLOB NOT NULL,\n"
                  "    execution_time BIGINT NOT NULL\n"
                  ")");
}

// Finds the lowest version whose row says it did not succeed, or none. apply writes only TRUE, and
// in the same transaction as the migration, so it leaves no such row itself.
Result<std::optional<std::int64_t>> first_partial(Connection& c) {
    auto stmt = c.prepare("SELECT version FROM " + std::string(kMigrationsTable) +
                          " WHERE success = false ORDER BY version LIMIT 1");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return stmt->int64(0);
}

Result<std::vector<Recorded>> recorded(Connection& c) {
    auto stmt = c.prepare("SELECT version, checksum FROM " + std::string(kMigrationsTable) + " ORDER BY version");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<Recorded> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        out.push_back({stmt->int64(0), stmt->blob(1)});
    }
}

Status apply(Connection& c, const EmbeddedMigration& m) {
    auto started = std::chrono::steady_clock::now();
    // The migration and its row commit together, so neither can be there without the other. The
    // SQL must therefore not begin or commit a transaction of its own.
    auto tx = Transaction::begin(c);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = c.exec(m.sql); !r) return r;
    auto sum = checksum_of(m.sql);
    // The time is not known yet, so -1 stands in for it until the update after the commit.
    auto insert = c.execute("INSERT INTO " + std::string(kMigrationsTable) +
                                " (version, description, success, checksum, execution_time) "
                                "VALUES (?1, ?2, TRUE, ?3, -1)",
                            m.version, m.description, std::span<const std::uint8_t>(sum));
    if (!insert) return insert;
    if (auto r = tx->commit(); !r) return r;
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    // Outside the transaction, so that the time, in nanoseconds, includes the commit. If this
    // update fails, the error is returned although the migration is in place; the next run finds
    // its row and skips it.
    return c.execute("UPDATE " + std::string(kMigrationsTable) + " SET execution_time = ?1 WHERE version = ?2",
                     static_cast<std::int64_t>(elapsed.count()), m.version);
}

// The result points into the given span and is valid only as long as that is; null means no such
// version.
const EmbeddedMigration* find(std::span<const EmbeddedMigration> migrations, std::int64_t version) {
    for (const auto& m : migrations) {
        if (m.version == version) return &m;
    }
    return nullptr;
}

}  // namespace

Checksum checksum_of(std::string_view sql) {
    return sha384(sql);
}

std::expected<void, MigrationFailure> run_migrations(Connection& c, std::span<const EmbeddedMigration> migrations) {
    if (auto r = create_table(c); !r) return failure(std::move(r.error()).context("creating migrations table"));

    auto partial = first_partial(c);
    if (!partial) return failure(std::move(partial.error()).context("reading applied migrations"));
    // Refused before anything is applied, and without a mismatch version, so the repair loop does
    // not retry it.
    if (*partial) {
        return failure(Error("migration " + std::to_string(**partial) +
                             " is partially applied; repair the database "
                             "and remove its row from " +
                             std::string(kMigrationsTable)));
    }

    auto applied = recorded(c);
    if (!applied) return failure(std::move(applied.error()).context("reading applied migrations"));
    // All recorded versions are checked before the first migration runs, so a database written by
    // a newer program is turned away before its schema is touched.
    for (const auto& r : *applied) {
        if (!find(migrations, r.version)) {
            return failure(Error("migration " + std::to_string(r.version) +
                                 " was previously applied but is missing in the embedded migrations"));
        }
    }

    // Runs in the order of the span, which is not sorted here. Gaps are filled: with 1 and 3
    // recorded and 1, 2 and 3 embedded, only 2 is applied.
    for (const auto& m : migrations) {
        auto it =
            std::find_if(applied->begin(), applied->end(), [&](const Recorded& r) { return r.version == m.version; });
        if (it != applied->end()) {
            auto sum = checksum_of(m.sql);
            // Comparing both ranges with their ends makes a stored checksum of another length
            // count as a mismatch.
            if (!std::equal(sum.begin(), sum.end(), it->checksum.begin(), it->checksum.end())) {
                return failure(
                    Error("migration " + std::to_string(m.version) + " was previously applied but has been modified"),
                    m.version);
            }
            continue;
        }
        if (auto r = apply(c, m); !r) {
            return failure(std::move(r.error()).context("while executing migration " + std::to_string(m.version)));
        }
    }
    return {};
}

Status migrate_with_checksum_repair(Connection& c, std::span<const EmbeddedMigration> migrations,
                                    const std::filesystem::path& db_path) {
    // Each run stops at its first mismatch, so one pass repairs one version. Three drifted
    // versions take four runs; with nine, the run at attempt 8 reports the ninth as a failure.
    constexpr int kMaxRepairs = 8;
    for (int attempt = 0;; ++attempt) {
        auto run = run_migrations(c, migrations);
        if (run) return {};

        auto& [error, mismatch] = run.error();
        if (mismatch && attempt < kMaxRepairs) {
            std::int64_t v = *mismatch;
            logging::log(target::db, Level::warn, "migration ", v, " checksum drifted (attempt ", attempt,
                         "); rewriting stored checksum to match embedded file and re-running");
            const EmbeddedMigration* embedded = find(migrations, v);
            // The mismatch came from this same span, so the lookup is expected to succeed; the
            // test guards the dereference below.
            if (!embedded) return fail("no embedded migration matches stored version " + std::to_string(v));
            auto sum = checksum_of(embedded->sql);
            // Only the checksum changes. The edited SQL is not run again, because the next pass
            // finds equal sums and skips that version.
            auto rewrite =
                c.execute("UPDATE " + std::string(kMigrationsTable) + " SET checksum = ?1 WHERE version = ?2",
                          std::span<const std::uint8_t>(sum), v);
            if (!rewrite) {
                return std::unexpected(
                    std::move(rewrite.error()).context("rewriting checksum for migration " + std::to_string(v)));
            }
            continue;
        }

        // Reached by failures other than a mismatch, and by a mismatch once the repairs are used
        // up.
        std::string path = path_text(db_path);
        logging::log(target::db, Level::error, "running migrations failed against ", path, ": ", error.message(),
                     "\n  full chain: ", error.what());
        // The whole chain is folded into the inner text, so the cause stays in the message along
        // with the path.
        return std::unexpected(Error("tirvel: migration failed against " + path + ": " + error.what())
                                   .context("running migrations against " + path));
    }
}

}  // namespace tirvel::db

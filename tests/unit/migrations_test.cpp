/*
 * Checks how a database file is brought up to the current schema, and how stored SHA-384 checksums
 * are compared with the embedded migrations. Typical tests build a file as the first few
 * migrations leave it, add or alter rows, drop that connection, and then open the directory again
 * so that the remaining migrations run. The outcome is read back with SQL on a pooled connection,
 * or taken from the returned error and the captured log. Two tests pass their own migration lists
 * to the runner instead, and the last one compares the checksum function with OpenSSL.
 */
#include "db/migrations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "db/open.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace tirvel::db {
namespace {

using logging::Level;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::TempDir;

// Runs a query that returns one value, as text.
std::string query(Connection& c, const std::string& sql) {
    // SQL NULL comes back as the text "NULL", so a test can compare it like a value. Further rows
    // are ignored, so the SQL itself has to narrow the result to one.
    auto stmt = c.prepare(sql);
    EXPECT_TRUE(stmt) << sql << ": " << stmt.error().what();
    auto row = stmt->step();
    EXPECT_TRUE(row && *row) << sql;
    return stmt->is_null(0) ? "NULL" : stmt->text(0);
}

// Returns the first column of the result in row order, so callers need ORDER BY when more than one
// row can come back. A failing step ends the loop just as the last row does, and then shows up as
// missing elements.
std::vector<std::string> column(Connection& c, const std::string& sql) {
    auto stmt = c.prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    std::vector<std::string> out;
    while (stmt->step().value_or(false)) out.push_back(stmt->is_null(0) ? "NULL" : stmt->text(0));
    return out;
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper: the
// calling test is marked as failed but goes on with its next line.
void exec(Connection& c, const std::string& sql) {
    auto r = c.exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().what();
}

// Attempts count from 0, so the first repair of a start is attempt 0 whatever version it concerns.
// The text has to match the logged message exactly, because the tests compare whole messages.
std::string warn_line(int version, int attempt) {
    return "migration " + std::to_string(version) + " checksum drifted (attempt " + std::to_string(attempt) +
           "); rewriting stored checksum to match embedded file and re-running";
}

class Migrations : public ::testing::Test {
  protected:
    // Has to be the same file that open_database uses inside the directory, otherwise the
    // databases prepared here would not be the ones opened afterwards.
    std::filesystem::path db_path() const { return dir_ / "tirvel.sqlite"; }

    // A database that only the first `versions` migrations have touched, as an older build leaves it.
    Connection older_database(std::size_t versions) {
        // This runs the migrations without the rest of open_database, so no default style is
        // seeded and the first style a test inserts gets id 1. The caller owns the connection and
        // keeps it in an inner block, which ends before the file is opened again.
        auto c = Connection::open(db_path());
        EXPECT_TRUE(c);
        auto run = run_migrations(*c, embedded_migrations().first(versions));
        EXPECT_TRUE(run) << run.error().error.what();
        return std::move(*c);
    }

    std::shared_ptr<Pool> open() {
        auto pool = open_database(dir_.path());
        EXPECT_TRUE(pool) << pool.error().what();
        return *pool;
    }

    // GoogleTest builds a new fixture object for each test, so tests do not see each other's
    // database.
    TempDir dir_;
};

TEST_F(Migrations, FreshDirectoryGetsTheWholeSchemaThreeSettingsAndTheDefaultStyle) {
    // Neither "nested" nor "data" exists yet, so opening has to create the parent directory as
    // well.
    auto pool = open_database(dir_ / "nested" / "data");
    ASSERT_TRUE(pool) << pool.error().what();
    auto c = (*pool)->acquire().value();

    EXPECT_THAT(
        column(*c, "SELECT version || ' ' || description || ' ' || success FROM _sqlx_migrations ORDER BY version"),
        ElementsAre("1 init 1", "2 glow animations 1", "3 rename sparkle effect 1", "4 glow name 1",
                    "5 remove orphaned glow styles 1", "6 reminder time zone 1", "7 snoozes 1", "8 firing shown at 1",
                    "9 once reminders 1", "10 reminder extras 1"));
    // The stored checksums must equal those of the embedded SQL byte for byte. A later start
    // compares the two, and a difference counts as drift.
    for (const auto& m : embedded_migrations()) {
        auto stmt = c->prepare("SELECT checksum, execution_time FROM _sqlx_migrations WHERE version = ?1").value();
        ASSERT_TRUE(stmt.bind(1, m.version).step().value());
        auto sum = checksum_of(m.sql);
        EXPECT_EQ(stmt.blob(0), Blob(sum.begin(), sum.end()));
        EXPECT_GE(stmt.int64(1), 0) << "execution time is measured";
    }
    // Values are stored as JSON text, which is why the shortcut carries its own quotes while the
    // number and the boolean do not.
    EXPECT_THAT(column(*c, "SELECT key || '=' || value FROM settings ORDER BY key"),
                ElementsAre("autostart=false", "global_shortcut_dismiss=\"CommandOrControl+Shift+D\"",
                            "undo_grace_seconds=10"));
    // In SQLite, joining text with NULL gives NULL, so without ifnull one empty column would hide
    // the whole row.
    EXPECT_THAT(column(*c,
                       "SELECT edges || ' ' || size_px || ' ' || color || ' ' || opacity || ' ' || pulse || ' ' || "
                       "ifnull(pulse_period_ms, 'NULL') || ' ' || completion_effect || ' ' || fade_in_ms || ' ' || "
                       "fade_out_ms || ' ' || name_position || ' ' || ifnull(name_color, 'NULL') FROM glow_styles"),
                ElementsAre("[\"top\"] 120 #8AB4F8 0.6 0 NULL none 250 250 off NULL"));
    EXPECT_EQ(query(*c, "PRAGMA journal_mode"), "wal");
    // SQLite keeps the WAL mode in the file, but foreign_keys and busy_timeout belong to a
    // connection. They are therefore read on one that came from the pool.
    EXPECT_EQ(query(*c, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(query(*c, "PRAGMA busy_timeout"), "5000");
    // The name filter leaves out the indexes SQLite creates by itself for UNIQUE and PRIMARY KEY
    // constraints.
    EXPECT_THAT(
        column(*c, "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY 1"),
        ElementsAre("firings_open_idx", "firings_reminder_idx", "reminders_enabled_idx", "snoozes_reminder_idx"));
}

TEST_F(Migrations, DatabaseAtVersionTwoRunsOnlyThreeAndFourAndRenamesSparkle) {
    {
        auto c = older_database(2);
        exec(c, "INSERT INTO glow_styles (completion_effect, fade_in_ms) VALUES ('sparkle', 400), ('ripple', 300)");
        // The reminder points at style 2 to keep it alive: migration 5 deletes styles no reminder
        // uses, except the one with id 1. Without this row the "ripple" style would be gone before
        // the check.
        exec(c,
             "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
             "VALUES ('r', '0 * * * *', 2, 'x', 'x')");
    }
    auto pool = open();
    auto c = pool->acquire().value();
    // Style 1 went in as "sparkle" and comes out as "flash", with its 400 ms untouched. The
    // trailing "off" is the name_position that existing rows receive when the column is added.
    EXPECT_THAT(column(*c,
                       "SELECT id || ' ' || completion_effect || ' ' || fade_in_ms || ' ' || name_position "
                       "FROM glow_styles ORDER BY id"),
                ElementsAre("1 flash 400 off", "2 ripple 300 off"));
    // Ten rows show that opening went on from version 3 to the newest migration, not just to
    // version 4.
    EXPECT_EQ(query(*c, "SELECT COUNT(*) FROM _sqlx_migrations"), "10");
}

TEST_F(Migrations, StylesLeftByDeletedRemindersAreRemovedOnceKeepingTheSeededOne) {
    {
        auto c = older_database(4);
        // Of the four styles, 3 is used by the reminder and 1 is spared for its id, so 2 and 4
        // have to go. The theme setting is there to show that unrelated tables are left alone.
        exec(c,
             "INSERT INTO glow_styles (id, color) VALUES (1, '#000001'), (2, '#000002'), (3, '#000003'), "
             "(4, '#000004'); "
             "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
             "VALUES ('kept', '0 * * * *', 3, 'x', 'x');"
             "INSERT INTO settings (key, value) VALUES ('theme', '\"dark\"')");
    }
    auto pool = open();
    auto c = pool->acquire().value();
    EXPECT_THAT(column(*c, "SELECT id || ' ' || color FROM glow_styles ORDER BY id"),
                ElementsAre("1 #000001", "3 #000003"));
    EXPECT_EQ(query(*c, "SELECT name || ' ' || glow_style_id FROM reminders"), "kept 3");
    EXPECT_EQ(query(*c, "SELECT value FROM settings WHERE key = 'theme'"), "\"dark\"");
}

TEST_F(Migrations, DriftedChecksumIsRewrittenOnceWithoutTouchingData) {
    {
        auto c = older_database(5);
        exec(c, "INSERT INTO glow_styles (color) VALUES ('#112233')");
        // Forty-eight bytes is the length of a SHA-384 digest, so the stored value has the right
        // size and differs in content alone.
        exec(c, "UPDATE _sqlx_migrations SET checksum = zeroblob(48) WHERE version = 1");
    }
    // Capturing starts after the old database is prepared, so the list holds what this opening
    // logged and nothing from the setup.
    LogCapture log;
    auto pool = open();
    EXPECT_THAT(log.messages(Level::warn), ElementsAre(warn_line(1, 0)));

    auto c = pool->acquire().value();
    auto stmt = c->prepare("SELECT checksum FROM _sqlx_migrations WHERE version = 1").value();
    ASSERT_TRUE(stmt.step().value());
    // Index 0 holds version 1, the migration whose stored checksum was overwritten above.
    auto sum = checksum_of(embedded_migrations()[0].sql);
    EXPECT_EQ(stmt.blob(0), Blob(sum.begin(), sum.end()));
    EXPECT_THAT(column(*c, "SELECT color FROM glow_styles"), ElementsAre("#112233"));
}

TEST_F(Migrations, RemindersOfAnOlderDatabaseKeepUtcSchedules) {
    {
        auto c = older_database(5);
        exec(c, "INSERT INTO glow_styles (color) VALUES ('#112233')");
        // This row is written at version 5, before migration 6 adds the time_zone column. NULL
        // must remain afterwards, because filling in a zone would change when existing reminders
        // fire.
        exec(c,
             "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
             "VALUES ('r', '0 9 * * *', 1, 'x', 'x')");
    }
    auto pool = open();
    auto c = pool->acquire().value();
    EXPECT_EQ(query(*c, "SELECT ifnull(time_zone, 'NULL') FROM reminders"), "NULL");
}

TEST_F(Migrations, DriftAtAnOlderVersionIsRepairedThenTheMissingMigrationsRun) {
    {
        auto c = older_database(2);
        exec(c, "UPDATE _sqlx_migrations SET checksum = randomblob(48) WHERE version = 1");
    }
    LogCapture log;
    auto pool = open();
    // A single warning proves that the run after the repair got through: versions 1 and 2 matched,
    // and 3 to 10 were then applied.
    EXPECT_THAT(log.messages(Level::warn), ElementsAre(warn_line(1, 0)));
    auto c = pool->acquire().value();
    EXPECT_EQ(query(*c, "SELECT COUNT(*) FROM _sqlx_migrations"), "10");
}

TEST_F(Migrations, AllFiveDriftedAreRepairedOneRunEach) {
    {
        auto c = older_database(5);
        exec(c, "UPDATE _sqlx_migrations SET checksum = zeroblob(48)");
    }
    LogCapture log;
    open();
    // A run stops at the first checksum that differs, so one version is repaired per attempt, in
    // ascending order. Version 1 is fixed at attempt 0 and version 5 at attempt 4, which stays
    // within the limit of eight.
    EXPECT_THAT(log.messages(Level::warn),
                ElementsAre(warn_line(1, 0), warn_line(2, 1), warn_line(3, 2), warn_line(4, 3), warn_line(5, 4)));
    EXPECT_TRUE(log.messages(Level::error).empty());
}

TEST_F(Migrations, FiringsFromBeforeTheShownTimeCountAsShown) {
    {
        auto c = older_database(7);
        // A firing stored at version 7 has no shown_at column yet. Migration 8 has to copy
        // fired_at into it, or old firings would look as if they had not been shown.
        exec(c,
             "INSERT INTO glow_styles (id) VALUES (7);"
             "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
             "VALUES ('r', '0 * * * *', 7, 'x', 'x');"
             "INSERT INTO firings (reminder_id, fired_at) VALUES (1, '2026-03-01T09:00:00+00:00')");
    }
    auto pool = open();
    auto c = pool->acquire().value();
    EXPECT_EQ(query(*c, "SELECT shown_at FROM firings"), "2026-03-01T09:00:00+00:00");
}

TEST_F(Migrations, RemindersFromBeforeRemindersDueOnceStayScheduledWithoutExtras) {
    {
        auto c = older_database(8);
        exec(c,
             "INSERT INTO glow_styles (id) VALUES (1);"
             "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
             "VALUES ('r', '0 * * * *', 1, 'x', 'x')");
    }
    auto pool = open();
    auto c = pool->acquire().value();
    // The expected text reads: the unchanged cron expression, enabled 1, once_at IS NULL giving 1,
    // then play_sound 0 and send_notification 0. Old reminders thus keep their schedule and gain
    // no sound or notification.
    EXPECT_EQ(query(*c,
                    "SELECT cron_expr || ' ' || enabled || ' ' || (once_at IS NULL) || ' ' || play_sound || ' ' || "
                    "send_notification FROM reminders"),
              "0 * * * * 1 1 0 0");
}

TEST_F(Migrations, RepairStopsAfterEightRewrites) {
    // Ten drifted migrations need ten rewrites; only eight are allowed in one start.
    std::vector<std::string> sql;
    // The texts are finished before a migration is built from them, so the vector no longer grows
    // and moves its strings at that point.
    for (int v = 1; v <= 10; ++v) sql.push_back("CREATE TABLE t" + std::to_string(v) + " (x);");
    std::vector<EmbeddedMigration> migrations;
    for (int v = 1; v <= 10; ++v) migrations.push_back({v, "table", sql[v - 1]});

    auto c = Connection::open(db_path()).value();
    ASSERT_TRUE(run_migrations(c, migrations));
    exec(c, "UPDATE _sqlx_migrations SET checksum = zeroblob(48)");

    LogCapture log;
    // Attempts 0 to 7 rewrite versions 1 to 8. The run after that meets version 9 with no rewrite
    // left, so its mismatch is returned as the error and logged once.
    auto r = migrate_with_checksum_repair(c, migrations, db_path());
    ASSERT_FALSE(r);
    EXPECT_EQ(log.messages(Level::warn).size(), 8u);
    EXPECT_EQ(log.messages(Level::warn).back(), warn_line(8, 7));
    EXPECT_THAT(r.error().what(), HasSubstr("migration 9 was previously applied but has been modified"));
    EXPECT_EQ(log.messages(Level::error).size(), 1u);
}

TEST_F(Migrations, NewerOrPartiallyAppliedDatabaseFailsAndIsLeftAsItWas) {
    // Each case pairs the SQL that alters a version 5 database with the innermost message
    // expected. The same message also ends the returned error and appears twice in the log entry.
    struct Case {
        std::string tamper;
        std::string cause;
    };
    const Case cases[] = {
        {"INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) "
         "VALUES (99, 'future', 1, zeroblob(48), 1)",
         "migration 99 was previously applied but is missing in the embedded migrations"},
        {"UPDATE _sqlx_migrations SET success = 0 WHERE version = 3",
         "migration 3 is partially applied; repair the database and remove its row from _sqlx_migrations"},
    };
    for (const auto& c : cases) {
        // Both cases share one fixture object, so the directory is emptied by hand to give the
        // second a fresh database.
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directories(dir_.path());
        {
            auto db = older_database(5);
            exec(db, c.tamper);
        }
        // Read after the inner block has ended and before the opening under test, so the
        // comparison covers just what open_database did to the file.
        auto before = testing::read_file(db_path());
        LogCapture log;
        auto pool = open_database(dir_.path());
        ASSERT_FALSE(pool) << c.tamper;
        std::string path = db_path().string();
        EXPECT_EQ(pool.error().what(),
                  "running migrations against " + path + ": tirvel: migration failed against " + path + ": " + c.cause);
        EXPECT_THAT(log.messages(Level::error), ElementsAre("running migrations failed against " + path + ": " +
                                                            c.cause + "\n  full chain: " + c.cause));
        pool = std::unexpected(Error("closed"));  // every connection closed before the file is compared
        EXPECT_EQ(testing::read_file(db_path()), before) << c.tamper;
    }
}

TEST_F(Migrations, AMigrationFailingHalfWayIsRolledBackAndNotRecorded) {
    const EmbeddedMigration migrations[] = {
        {1, "first", "CREATE TABLE a (x);"},
        {2, "second", "CREATE TABLE b (x); SELECT * FROM no_such_table;"},
    };
    auto c = Connection::open(db_path());
    ASSERT_TRUE(c);
    auto run = run_migrations(*c, migrations);
    ASSERT_FALSE(run);
    EXPECT_THAT(run.error().error.what(), HasSubstr("no such table: no_such_table"));
    EXPECT_THAT(column(*c, "SELECT version FROM _sqlx_migrations"), ElementsAre("1"));
    // Table a stays and b is gone: each migration commits or rolls back on its own, and a failure
    // does not undo the versions before it.
    EXPECT_THAT(column(*c, "SELECT name FROM sqlite_schema WHERE name IN ('a', 'b')"), ElementsAre("a"));
}

TEST_F(Migrations, CorruptFileFailsToOpenAndIsLeftAsItWas) {
    std::string garbage;
    // The text is 5800 bytes long, well beyond the 100-byte header SQLite looks at, so the file is
    // rejected for its content and not for being short.
    for (int i = 0; i < 200; ++i) garbage += "this is not a database file. ";
    testing::write_file(db_path(), garbage);

    auto pool = open_database(dir_.path());
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().what(), "opening sqlite at " + db_path().string() + ": file is not a database");
    EXPECT_EQ(testing::read_file(db_path()), garbage);
}

TEST_F(Migrations, DatabasePathThatIsAFolderIsReported) {
    // A directory now stands where the database file belongs. Creating the data directory still
    // succeeds, and the error comes from SQLite.
    std::filesystem::create_directories(db_path());
    auto pool = open_database(dir_.path());
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().what(), "opening sqlite at " + db_path().string() + ": unable to open database file");
}

TEST_F(Migrations, DataDirectoryThatCannotBeCreatedIsReported) {
    // A regular file serves as the parent, so creating "data" below it fails. The reason after the
    // prefix comes from the system and differs by platform, hence the check of the start alone.
    testing::write_file(dir_ / "file", "x");
    auto pool = open_database(dir_ / "file" / "data");
    ASSERT_FALSE(pool);
    EXPECT_THAT(pool.error().what(),
                ::testing::StartsWith("creating app data dir at " + (dir_ / "file" / "data").string() + ": "));
}

TEST_F(Migrations, DefaultStyleIsSeededWheneverNoStyleIsLeft) {
    {
        auto pool = open();
        auto c = pool->acquire().value();
        // The first opening seeded a style. Removing it leaves an empty table with every migration
        // already recorded, so a style found later cannot come from a migration.
        exec(*c, "DELETE FROM glow_styles");
    }
    {
        auto pool = open();
        auto c = pool->acquire().value();
        EXPECT_EQ(query(*c, "SELECT COUNT(*) || ' ' || color FROM glow_styles"), "1 #8AB4F8");
        exec(*c, "UPDATE glow_styles SET color = '#000000'");
    }
    // The third opening finds one style, so it adds nothing and keeps the edited colour. Seeding
    // depends on the table being empty, not on the default being unchanged.
    auto pool = open();
    auto c = pool->acquire().value();
    EXPECT_EQ(query(*c, "SELECT COUNT(*) || ' ' || color FROM glow_styles"), "1 #000000");
}

TEST_F(Migrations, RemindersCascadeToFiringsAndProtectTheirStyle) {
    auto pool = open();
    auto c = pool->acquire().value();
    exec(*c,
         "INSERT INTO reminders (name, cron_expr, glow_style_id, created_at, updated_at) "
         "VALUES ('stretch', '0 * * * *', 1, '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00')");
    exec(*c,
         "INSERT INTO firings (reminder_id, fired_at) VALUES (1, '2026-01-01T01:00:00+00:00'), "
         "(1, '2026-01-01T02:00:00+00:00')");

    // Uses the connection's own exec because failure is expected here; the helper would report it
    // as a test failure. The refusal depends on foreign_keys being on for this connection.
    auto refused = c->exec("DELETE FROM glow_styles WHERE id = 1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what(), "FOREIGN KEY constraint failed");

    exec(*c, "DELETE FROM reminders WHERE id = 1");
    EXPECT_EQ(query(*c, "SELECT COUNT(*) FROM firings"), "0");
    // The same DELETE now goes through, since the reminder that held on to the style has been
    // removed.
    exec(*c, "DELETE FROM glow_styles WHERE id = 1");
}

TEST(Checksum, IsTheSha384OfTheBytesForEveryLengthAcrossTheBlockEdges) {
    auto hex = [](const Checksum& sum) {
        std::string out;
        // Each byte gives two digits, high half first: 0xcb becomes "c" from b >> 4 and "b" from b
        // & 15.
        for (auto b : sum) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
        return out;
    };
    EXPECT_EQ(hex(checksum_of("abc")),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    // Every length up to three blocks, so that the padding falls at every place in its block; OpenSSL as witness.
    std::string text;
    // One byte is added per round, so text.size() equals length at the check. SHA-384 works in
    // 128-byte blocks and closes with a marker byte and a 16-byte length: 111 bytes still fit in
    // one block, while 112 need a second.
    for (int length = 0; length <= 3 * 128 + 1; ++length) {
        Checksum expected{};
        unsigned int size = 0;
        EVP_Digest(text.data(), text.size(), expected.data(), &size, EVP_sha384(), nullptr);
        ASSERT_EQ(checksum_of(text), expected) << "length " << length;
        // Every seventh byte has its high bit set, for example 225 at length 0, so code that
        // mishandles signed char would be noticed. The largest possible sum is 97 + 25 + 128 =
        // 250, which still fits in a byte.
        text += static_cast<char>('a' + length % 26 + (length % 7 == 0 ? 128 : 0));
    }
}

}  // namespace
}  // namespace tirvel::db

/*
 * Exercises the connection pool against a SQLite file in a temporary directory: its size limit,
 * waiting, idle and lifetime expiry, shrinking, and the state a connection is in when lent again.
 * The fixture opens each pool with a manual clock that the tests keep a handle on, so minutes of
 * expiry pass by advancing it instead of sleeping. Leases go back to the pool when they are
 * destroyed, which is why inner blocks, pop_back and reset mark the moment of return.
 */
#include "db/pool.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <optional>
#include <vector>

#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace tirvel::db {
namespace {

using namespace std::chrono_literals;

class PoolTest : public ::testing::Test {
  protected:
    std::shared_ptr<Pool> open(Pool::Options options = {}) {
        auto pool = Pool::open(dir_ / "pool.sqlite", options, clock_);
        EXPECT_TRUE(pool) << pool.error().what();
        return *pool;
    }

    // Pools and leases are locals of the test bodies, so they are destroyed before the fixture's
    // directory and clock.
    testing::TempDir dir_;
    std::shared_ptr<testing::ManualClock> clock_ =
        std::make_shared<testing::ManualClock>(parse_rfc3339("2026-01-01T00:00:00Z").value());
};

TEST_F(PoolTest, LendsAtMostFiveConnectionsAndTimesOutTheSixth) {
    auto pool = open({.acquire_timeout = 50ms});
    std::vector<PooledConnection> held;
    for (int i = 0; i < 5; ++i) held.push_back(pool->acquire().value());
    EXPECT_EQ(pool->open_connections(), 5u);

    // Nothing advances clock_ here, so the 50ms wait has to run out in real time.
    auto sixth = pool->acquire();
    ASSERT_FALSE(sixth);
    EXPECT_EQ(sixth.error().what(), "pool timed out while waiting for an open connection");

    held.pop_back();
    // The temporary lease reuses the returned connection and gives it back at the end of the
    // statement, so the count stays at 5.
    EXPECT_TRUE(pool->acquire());
    EXPECT_EQ(pool->open_connections(), 5u);
}

TEST_F(PoolTest, WaitingCallerGetsTheConnectionThatIsReturned) {
    auto pool = open({.max_connections = 1});
    std::optional<PooledConnection> held(pool->acquire().value());
    auto waiter = std::async(std::launch::async, [&] { return pool->acquire().has_value(); });
    // A timeout here shows the waiter is still blocked, since the only connection is held.
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    held.reset();
    EXPECT_TRUE(waiter.get());
}

TEST_F(PoolTest, IdleConnectionsCloseAfterTenMinutes) {
    auto pool = open();
    {
        auto a = pool->acquire().value();
        auto b = pool->acquire().value();
    }
    EXPECT_EQ(pool->idle_connections(), 2u);
    clock_->advance(9min + 59s);
    pool->close_expired();
    EXPECT_EQ(pool->idle_connections(), 2u);
    // This brings the idle time to exactly 10 minutes, so the limit itself already counts as
    // expired.
    clock_->advance(1s);
    pool->close_expired();
    EXPECT_EQ(pool->idle_connections(), 0u);
    EXPECT_EQ(pool->open_connections(), 0u);
    EXPECT_TRUE(pool->acquire()) << "a closed pool opens a new connection on demand";
}

TEST_F(PoolTest, ShrinkingKeepsOneIdleConnectionAndThoseLentOut) {
    auto pool = open();
    {
        std::vector<PooledConnection> burst;
        // Holding all four at once forces four separate connections; taken one after another, a
        // single one could be reused.
        for (int i = 0; i < 4; ++i) burst.push_back(pool->acquire().value());
    }
    // Takes one of the four idle connections, leaving 3 idle and 1 lent; shrinking then leaves 1 +
    // 1 = 2.
    auto lent = pool->acquire().value();
    EXPECT_EQ(pool->open_connections(), 4u);
    pool->shrink();
    EXPECT_EQ(pool->idle_connections(), 1u);
    EXPECT_EQ(pool->open_connections(), 2u);
    EXPECT_TRUE(lent->execute("SELECT 1")) << "the connection lent out still works";
    pool->shrink();
    EXPECT_EQ(pool->open_connections(), 2u);
}

TEST_F(PoolTest, TheConnectionKeptWhenShrinkingLetsItsPageCacheGo) {
    auto pool = open();
    {
        auto c = pool->acquire().value();
        ASSERT_TRUE(
            c->exec("CREATE TABLE t (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                    "WHERE i < 2000) INSERT INTO t SELECT randomblob(500) FROM n"));
        ASSERT_TRUE(c->exec("SELECT sum(length(x)) FROM t"));  // every page of the table in its cache
    }
    // SQLite's count covers the whole process, so it is read just before shrinking. The 2000 rows
    // of 500 bytes hold about 1,000,000 bytes, well above the 500,000 drop expected below.
    sqlite3_int64 cached = sqlite3_memory_used();
    pool->shrink();
    EXPECT_EQ(pool->idle_connections(), 1u);
    EXPECT_LT(sqlite3_memory_used(), cached - 500'000) << "about a megabyte of pages was cached";
    auto again = pool->acquire().value();
    EXPECT_TRUE(again->exec("SELECT sum(length(x)) FROM t")) << "read from the file again";
}

TEST_F(PoolTest, ConnectionsAreReplacedAfterThirtyMinutes) {
    auto pool = open();
    {
        auto c = pool->acquire().value();
        // The lifetime runs out while the connection is lent, and close_expired is never called,
        // so the return itself must close it.
        clock_->advance(30min);
    }
    EXPECT_EQ(pool->open_connections(), 0u) << "returned past its lifetime, so closed";
}

TEST_F(PoolTest, ConnectionLeftInATransactionIsRolledBackBeforeItIsLentAgain) {
    auto pool = open({.max_connections = 1});
    {
        auto c = pool->acquire().value();
        ASSERT_TRUE(c->exec("CREATE TABLE t (x)"));
        // The table was committed on its own before BEGIN, so a rollback removes the row but
        // leaves the table to count.
        ASSERT_TRUE(c->exec("BEGIN; INSERT INTO t VALUES (1)"));
    }
    auto c = pool->acquire().value();
    EXPECT_FALSE(c->in_transaction());
    auto count = c->prepare("SELECT COUNT(*) FROM t").value();
    ASSERT_TRUE(count.step().value());
    EXPECT_EQ(count.int64(0), 0);
}

TEST_F(PoolTest, EveryConnectionEnforcesForeignKeys) {
    auto pool = open();
    auto a = pool->acquire().value();
    auto b = pool->acquire().value();
    // SQLite keeps this setting per connection, so two leases are held together to check two
    // distinct ones.
    for (auto* c : {&*a, &*b}) {
        auto fk = c->prepare("PRAGMA foreign_keys").value();
        ASSERT_TRUE(fk.step().value());
        EXPECT_EQ(fk.int64(0), 1);
    }
}

}  // namespace
}  // namespace tirvel::db

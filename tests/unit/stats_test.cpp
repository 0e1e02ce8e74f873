/*
 * Checks the dismissal statistics against a database that each fixture test opens in its own
 * temporary directory. Dismissals go in through record_dismissal with an explicit instant, and
 * stats_summary and stats_history read them back. The current time is an argument too, so a test
 * decides which UTC day is "today".
 */
#include "overlay/stats.h"

#include <gtest/gtest.h>

#include "db/open.h"
#include "support/temp_dir.h"

namespace tirvel {
namespace {

UtcTime at(std::string_view text) {
    return parse_rfc3339(text).value();
}

class Stats : public ::testing::Test {
  protected:
    void SetUp() override {
        pool_ = db::open_database(dir_.path()).value();
        c_.emplace(pool_->acquire().value());
    }
    db::Connection& c() { return **c_; }

    // Members are destroyed in reverse order: the connection first, then the pool, and the
    // directory holding the database last.
    testing::TempDir dir_;
    std::shared_ptr<db::Pool> pool_;
    std::optional<db::PooledConnection> c_;
};

TEST(TimeToDismiss, WholeMillisecondsNeverNegative) {
    const std::tuple<std::string_view, std::string_view, std::int64_t> cases[] = {
        {"2026-05-07T09:30:00+00:00", "2026-05-07T09:30:01.500+00:00", 1500},
        {"2026-05-07T09:30:00+00:00", "2026-05-07T09:30:00.000999+00:00", 0},
        {"2026-05-07T09:30:00.000000001+00:00", "2026-05-07T09:30:01.0015+00:00", 1001},
        {"2026-05-07T09:30:01+00:00", "2026-05-07T09:30:00+00:00", 0},
        {"garbage", "2026-05-07T09:30:00+00:00", 0},
    };
    // Fractions of a millisecond are cut off, not rounded: 1001.499999 ms gives 1001 and 0.999 ms
    // gives 0. A negative span and unreadable text both give 0.
    for (auto [shown, dismissed, ms] : cases) EXPECT_EQ(time_to_dismiss_ms(shown, dismissed), ms) << shown;
}

TEST_F(Stats, EmptyTableGivesZerosAndNoHistory) {
    EXPECT_EQ(stats_summary(c(), at("2026-05-07T12:00:00Z")).value().dump(),
              R"({"total_completed":0,"avg_time_to_dismiss_ms":0.0,"today_completed":0})");
    EXPECT_EQ(stats_history(c(), 30).value().dump(), "[]");
}

TEST_F(Stats, DismissalsAddUpPerUtcDay) {
    for (int ms : {1000, 2000, 4000}) ASSERT_TRUE(record_dismissal(c(), ms, at("2026-05-07T23:59:59.999Z")));
    ASSERT_TRUE(record_dismissal(c(), 10, at("2026-05-08T00:00:00Z")));
    ASSERT_TRUE(record_dismissal(c(), 5, at("2026-05-08T01:30:00+02:00")));  // 23:30 UTC the day before

    // "Today" is the calendar day of the given instant, so the dismissals at 23:59:59.999 count
    // although it is only 18:00. With the one at 23:30 UTC that makes 4.
    auto summary = stats_summary(c(), at("2026-05-07T18:00:00Z")).value();
    EXPECT_EQ(summary["total_completed"], 5);
    EXPECT_DOUBLE_EQ(summary["avg_time_to_dismiss_ms"].get<double>(), 7015.0 / 5);
    EXPECT_EQ(summary["today_completed"], 4);
    EXPECT_EQ(stats_history(c(), 7).value().dump(),
              R"([{"date":"2026-05-08","completed_count":1,"total_time_to_dismiss_ms":10},)"
              R"({"date":"2026-05-07","completed_count":4,"total_time_to_dismiss_ms":7005}])");
}

TEST_F(Stats, AverageIsNotRounded) {
    for (int ms : {1000, 2000, 4000}) ASSERT_TRUE(record_dismissal(c(), ms, at("2026-05-07T10:00:00Z")));
    EXPECT_DOUBLE_EQ(stats_summary(c(), at("2026-05-07T10:00:00Z")).value()["avg_time_to_dismiss_ms"].get<double>(),
                     7000.0 / 3);
}

TEST_F(Stats, HistoryLengthIsClampedToOneThrough365) {
    UtcTime day = at("2025-01-01T12:00:00Z");
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(record_dismissal(c(), 1, day + std::chrono::days(i)));
    const std::pair<std::int64_t, std::size_t> cases[] = {{0, 1}, {-5, 1}, {1, 1}, {30, 30}, {365, 365}, {1000, 365}};
    for (auto [days, rows] : cases) EXPECT_EQ(stats_history(c(), days).value().size(), rows) << days;
    // Day 399 after 2025-01-01 is 2026-02-04, so a history of one row keeps the newest day.
    EXPECT_EQ(stats_history(c(), 1).value()[0]["date"], "2026-02-04");
}

}  // namespace
}  // namespace tirvel

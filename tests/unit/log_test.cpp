/*
 * Exercises logging from filter directives through to console lines and daily files. One
 * parameterised test runs the whole filter table, while the output tests share a fixture whose
 * manual clock, temporary folder and captured console lines allow exact text to be compared. Lines
 * reach the console away from the calling thread, so tests flush before they look at output. The
 * last test installs the process-wide logger, which works only if nothing in the same process has
 * installed one before it.
 */
#include "support/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace tirvel::logging {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

struct FilterCase {
    const char* directives;  // null: TIRVEL_LOG unset
    std::string_view target;
    Level level;
    bool enabled;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FilterCase. Null directives are replaced by text because streaming a null char pointer is
// undefined.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << '"' << (c.directives ? c.directives : "(unset)") << "\" " << c.target << ' ' << level_name(c.level);
}

class LogFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LogFilter, MostSpecificTargetPrefixWins) {
    const auto& c = GetParam();
    EXPECT_EQ(Filter::from_environment(c.directives).enabled(c.target, c.level), c.enabled)
        << (c.directives ? c.directives : "(unset)") << " " << c.target << " " << level_name(c.level);
}

// With "info,tirvel_lib::db=error", a warn from tirvel_lib::db::pool is rejected because the db
// rule covers it, but tirvel_lib::dbx merely shares the letters and falls back to info. When only
// targets are named, as in "tirvel_lib=trace", other targets are off even for errors. If a target
// is repeated, the later level wins: debug then warn rejects info.
INSTANTIATE_TEST_SUITE_P(
    Directives, LogFilter,
    ::testing::Values(
        // Unset: info for libraries, debug for the program, warn for SQLite.
        FilterCase{nullptr, "tirvel_lib", Level::debug, true},
        FilterCase{nullptr, "tirvel_lib::db", Level::debug, true},
        FilterCase{nullptr, "tirvel_lib::scheduler::engine", Level::trace, false},
        FilterCase{nullptr, "qt", Level::info, true}, FilterCase{nullptr, "qt", Level::debug, false},
        FilterCase{nullptr, "sqlite", Level::info, false}, FilterCase{nullptr, "sqlite", Level::warn, true},
        FilterCase{nullptr, "tirvel_library", Level::debug, false},
        // A single level applies to everything, the program's own targets too.
        FilterCase{"warn", "tirvel_lib", Level::info, false}, FilterCase{"warn", "tirvel_lib::db", Level::warn, true},
        FilterCase{"WARN", "qt", Level::error, true}, FilterCase{"off", "tirvel_lib", Level::error, false},
        // target=level covers the target and its sub-targets only.
        FilterCase{"info,tirvel_lib::db=error", "tirvel_lib::db", Level::warn, false},
        FilterCase{"info,tirvel_lib::db=error", "tirvel_lib::db::pool", Level::warn, false},
        FilterCase{"info,tirvel_lib::db=error", "tirvel_lib::dbx", Level::info, true},
        FilterCase{"info,tirvel_lib::db=error", "tirvel_lib", Level::info, true},
        FilterCase{"tirvel_lib=trace", "qt", Level::error, false},
        FilterCase{" warn , tirvel_lib = debug ", "tirvel_lib::tray", Level::debug, true},
        FilterCase{"tirvel_lib=debug,tirvel_lib=warn", "tirvel_lib", Level::info, false},
        // Unparsable text falls back to the defaults.
        FilterCase{"verbose", "tirvel_lib", Level::debug, true}, FilterCase{"verbose", "qt", Level::debug, false},
        FilterCase{"tirvel_lib=loud", "tirvel_lib", Level::debug, true},
        FilterCase{"=info", "sqlite", Level::info, false}, FilterCase{"a b=info", "qt", Level::info, true},
        FilterCase{"warn,,", "tirvel_lib", Level::info, false}, FilterCase{"", "tirvel_lib", Level::debug, true},
        FilterCase{" , ", "qt", Level::info, true}));

class LogOutput : public ::testing::Test {
  protected:
    // The console callback captures the fixture, so a logger made here must not outlive it. No
    // filter is set, which leaves the default levels in force.
    Logger make(bool colour, std::filesystem::path dir) {
        Logger::Options o;
        o.clock = clock_;
        o.log_dir = std::move(dir);
        o.colour = colour;
        o.console = [this](std::string_view line) { console_.emplace_back(line); };
        return Logger(std::move(o));
    }

    testing::TempDir dir_;
    // Half a second before midnight UTC, so a small advance moves a test into the next day's file.
    std::shared_ptr<testing::ManualClock> clock_ =
        std::make_shared<testing::ManualClock>(parse_rfc3339("2026-03-10T23:59:59.5Z").value());
    // Filled by the console callback without a lock; read it only after a flush.
    std::vector<std::string> console_;
};

TEST_F(LogOutput, EventsOnEitherSideOfUtcMidnightLandInTwoDailyFiles) {
    Logger logger = make(false, dir_.path());
    ScopedLogger scope(logger);
    log(target::app, Level::info, "tirvel starting, data dir = ", dir_.path());
    // 23:59:59.5 plus 500 ms is exactly midnight; the extra microsecond shows up as the last of
    // the six fraction digits.
    clock_->advance(500ms + 1us);
    log("tirvel_lib::scheduler::engine", Level::warn, "scheduler: lagged by ", 3, " signals");
    logger.flush();

    auto first = testing::read_file(dir_ / "tirvel.log.2026-03-10");
    auto second = testing::read_file(dir_ / "tirvel.log.2026-03-11");
    // The path is expected without quotes, unlike the output of the standard stream operator for
    // paths, which adds them.
    EXPECT_EQ(first, "2026-03-10T23:59:59.500000Z  INFO tirvel_lib: tirvel starting, data dir = " +
                         dir_.path().string() + "\n");
    EXPECT_EQ(second,
              "2026-03-11T00:00:00.000001Z  WARN tirvel_lib::scheduler::engine: scheduler: lagged by 3 signals\n");
    // Console lines leave out the target that the file lines carry.
    EXPECT_THAT(console_,
                ElementsAre("2026-03-10T23:59:59.500000Z  INFO tirvel starting, data dir = " + dir_.path().string(),
                            "2026-03-11T00:00:00.000001Z  WARN scheduler: lagged by 3 signals"));
}

TEST_F(LogOutput, ConsoleIsColouredUnlessNoColorIsSetAndTheFileNeverIs) {
    EXPECT_TRUE(console_colour(nullptr));
    // An empty value counts the same as an unset one.
    EXPECT_TRUE(console_colour(""));
    EXPECT_FALSE(console_colour("1"));

    for (bool colour : {true, false}) {
        console_.clear();
        // Both passes log on the same date, so a fresh folder keeps the first pass's line out of
        // the second pass's file. Declared before the logger, it is also removed after the logger
        // is gone.
        testing::TempDir dir;
        Logger logger = make(colour, dir.path());
        logger.write(target::db, Level::error, "boom");
        logger.flush();
        ASSERT_EQ(console_.size(), 1u);
        EXPECT_EQ(console_[0].find('\x1b') != std::string::npos, colour) << console_[0];
        if (colour) {
            // The colour is reset straight after the level name, so the message itself stays
            // plain.
            EXPECT_NE(console_[0].find("\x1b[31mERROR\x1b[0m boom"), std::string::npos);
        }
        EXPECT_EQ(testing::read_file(dir / "tirvel.log.2026-03-10").find('\x1b'), std::string::npos);
    }
}

TEST_F(LogOutput, FilteredEventsAreNotWritten) {
    Logger::Options o;
    o.filter = *Filter::parse("warn");
    o.console = [this](std::string_view line) { console_.emplace_back(line); };
    // No clock is passed here, so only the end of the line is compared below.
    Logger logger(std::move(o));
    ScopedLogger scope(logger);
    log(target::app, Level::info, "quiet");
    log(target::app, Level::warn, "loud");
    logger.flush();
    ASSERT_EQ(console_.size(), 1u);
    EXPECT_TRUE(console_[0].ends_with(" WARN loud"));
}

TEST_F(LogOutput, LogFolderThatCannotBeOpenedLeavesTheConsole) {
    // A regular file occupying the folder's name makes opening a daily file beneath it fail on any
    // platform.
    testing::write_file(dir_ / "logs", "a file where the folder should be");
    Logger logger = make(false, dir_ / "logs");
    logger.write(target::app, Level::info, "still here");
    logger.flush();
    EXPECT_THAT(console_, ElementsAre("2026-03-10T23:59:59.500000Z  INFO still here"));

    // Once the folder can be used, the next line is written: the file is not given up for the rest of the day.
    std::filesystem::remove(dir_ / "logs");
    std::filesystem::create_directories(dir_ / "logs");
    logger.write(target::app, Level::info, "back");
    logger.flush();
    // The earlier "still here" is absent: a line that could not be written is not kept for a later
    // attempt.
    EXPECT_EQ(testing::read_file(dir_ / "logs" / "tirvel.log.2026-03-10"),
              "2026-03-10T23:59:59.500000Z  INFO tirvel_lib: back\n");
}

TEST_F(LogOutput, AConsoleThatNobodyReadsNeverHoldsUpTheLoggingThread) {
    std::promise<void> release;
    // A shared future can be copied, so the callback holds its own handle to the release signal.
    std::shared_future<void> released = release.get_future().share();
    Logger::Options o;
    o.console = [released](std::string_view) { released.wait(); };  // a full pipe
    auto logger = std::make_unique<Logger>(std::move(o));
    // Writing happens on a second thread so that a blocked write shows up as a timeout instead of
    // hanging the test.
    auto done = std::async(std::launch::async, [&] {
        for (int i = 0; i < 1000; ++i) logger->write(target::app, Level::info, "line");
    });
    bool returned = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Release the console before anything else can wait: if writing were stuck, done.wait() would
    // never return.
    release.set_value();
    EXPECT_TRUE(returned) << "writing waited for the console";
    done.wait();
}

TEST(LogFileWriterTest, FullQueueDropsNewLinesInsteadOfBlocking) {
    testing::TempDir dir;
    // With room for zero lines the queue is full from the start, so the refusal does not depend on
    // timing.
    LogFileWriter writer(dir.path(), "tirvel.log", {}, 0);
    EXPECT_FALSE(writer.try_push("2026-03-10", "dropped"));
    writer.flush();
    // Even after a flush there is no file, so a day's file is not created until a line is accepted
    // for it.
    EXPECT_FALSE(std::filesystem::exists(dir / "tirvel.log.2026-03-10"));
}

TEST(LogInit, ReadsTheEnvironmentAndInstallsOnce) {
    testing::TempDir dir;
    // Both variables must be set before init, which reads them.
    testing::set_env("TIRVEL_LOG", "warn");
    testing::set_env("NO_COLOR", "1");
    ASSERT_TRUE(init(dir.path()));
    log(target::app, Level::info, "not written");
    log(target::app, Level::warn, "written");
    current()->flush();
    // The file name carries the current date, so the folder is listed instead of predicting the
    // name. Just one line passes the filter, hence one file even if midnight falls in between.
    auto files = std::vector(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator());
    ASSERT_EQ(files.size(), 1u);
    auto text = testing::read_file(files[0].path());
    EXPECT_TRUE(text.ends_with(" WARN tirvel_lib: written\n")) << text;
    EXPECT_EQ(text.find("not written"), std::string::npos);

    // A repeated init reports an error and does not replace the installed logger.
    auto second = init(dir.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().what(), "a process-wide logger is installed already");
}

}  // namespace
}  // namespace tirvel::logging

#include "app/startup.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "support/fake_timers.h"
#include "support/log.h"
#include "support/temp_dir.h"

namespace tirvel {
namespace {

TEST(Startup, DataDirectoryIsTheDataHomeWithTheIdentifierOrATemporaryFallback) {
    EXPECT_EQ(resolve_data_dir("/home/u/.local/share", "/tmp"), "/home/u/.local/share/app.tirvel.desktop");
    EXPECT_EQ(resolve_data_dir(std::nullopt, "/tmp"), "/tmp/tirvel");
    EXPECT_EQ(resolve_data_dir("", "/var/tmp"), "/var/tmp/tirvel");
}

TEST(Startup, MinimizedFlagIsAWholeCaseSensitiveArgumentAnywhere) {
    using Args = std::vector<std::string>;
    EXPECT_TRUE(has_minimized_flag(Args{"/usr/bin/tirvel", "--minimized"}));
    EXPECT_TRUE(has_minimized_flag(Args{"/usr/bin/tirvel", "--verbose", "--minimized"}));
    EXPECT_FALSE(has_minimized_flag(Args{"/usr/bin/tirvel"}));
    EXPECT_FALSE(has_minimized_flag(Args{"/usr/bin/tirvel", "--Minimized"}));
    EXPECT_FALSE(has_minimized_flag(Args{"/usr/bin/tirvel", "--minimized=1"}));
    EXPECT_FALSE(has_minimized_flag(Args{"/usr/bin/tirvel", "-minimized"}));
}

TEST(Startup, CorruptDatabaseStopsStartUpWithItsCause) {
    testing::TempDir dir;
    testing::write_file(dir / "tirvel.sqlite", std::string(4096, 'x'));
    testing::FakeShell shell;
    testing::FakeTimers timers;
    auto state = start_core(dir.path(), shell, timers, std::make_shared<SystemClock>());
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().what(),
              "opening sqlite at " + (dir / "tirvel.sqlite").string() + ": file is not a database");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "logs"));
    // The same line is in the log, for a start at login that nobody watches.
    ASSERT_NE(logging::current(), nullptr);
    logging::current()->flush();
    std::string logged;
    for (const auto& f : std::filesystem::directory_iterator(dir / "logs")) logged += testing::read_file(f.path());
    EXPECT_NE(logged.find("tirvel: error while running the application: opening sqlite at "), std::string::npos)
        << logged;
}

}  // namespace
}  // namespace tirvel

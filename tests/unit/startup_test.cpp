#include "app/startup.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"
#include "support/fake_timers.h"
#include "support/log.h"
#include "support/path_text.h"
#include "support/temp_dir.h"

namespace tirvel {
namespace {

TEST(Startup, DataDirectoryIsTheDataHomeWithTheIdentifierOrATemporaryFallback) {
    EXPECT_EQ(resolve_data_dir("/home/u/.local/share", "/tmp"), "/home/u/.local/share/app.tirvel.desktop");
    EXPECT_EQ(resolve_data_dir(std::nullopt, "/tmp"), "/tmp/tirvel");
    EXPECT_EQ(resolve_data_dir("", "/var/tmp"), "/var/tmp/tirvel");
}

// In a user folder spelled outside ASCII: the folder is used as it is and every message spells it in UTF-8.
TEST(Startup, CorruptDatabaseStopsStartUpWithItsCause) {
    testing::TempDir temp;
    const std::string user = "J\u00f6rg \u5c71\u7530";
    auto dir = temp.path() / path_from_utf8(user) / "app.tirvel.desktop";
    std::filesystem::create_directories(dir);
    testing::write_file(dir / "tirvel.sqlite", std::string(4096, 'x'));
    testing::FakeShell shell;
    testing::FakeTimers timers;
    testing::InlineExecutor executor;
    auto state = start_core(dir, shell, executor, timers, std::make_shared<SystemClock>());
    ASSERT_FALSE(state);
    std::string spelled = path_text(temp.path()) + "/" + user + "/app.tirvel.desktop";
    EXPECT_EQ(state.error().what(), "opening sqlite at " + spelled + "/tirvel.sqlite: file is not a database");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "logs"));
    // The same line is in the log, for a start at login that nobody watches.
    ASSERT_NE(logging::current(), nullptr);
    logging::current()->flush();
    std::string logged;
    for (const auto& f : std::filesystem::directory_iterator(dir / "logs")) logged += testing::read_file(f.path());
    EXPECT_NE(logged.find("tirvel starting, data dir = " + spelled), std::string::npos) << logged;
    EXPECT_NE(logged.find("tirvel: error while running the application: opening sqlite at " + spelled),
              std::string::npos)
        << logged;
}

}  // namespace
}  // namespace tirvel

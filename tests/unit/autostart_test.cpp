/*
 * Checks the desktop entry that starts the program at login, from the quoting of its Exec line to
 * a real launch. Table tests call the pure functions directly; the fixture's tests give
 * `XdgAutostart` a config folder inside a temporary directory, so the user's own autostart entries
 * stay untouched. The last test needs `desktop-file-validate` and `gio` on the machine and has a
 * script report how it was started.
 */
#include "autostart/xdg_autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace tirvel {
namespace {

// Two layers of escaping meet here: quoting an Exec argument puts one backslash before a quote,
// `$` or backtick, then the desktop file's string rules double it. So `"` ends up behind two
// backslashes and a lone backslash becomes four. A `%` is doubled without quotes, and an empty
// argument needs quotes to remain an argument.
TEST(DesktopExec, QuotesAndEscapesOnlyWhatNeedsIt) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"/usr/bin/tirvel", "--minimized"}, "/usr/bin/tirvel --minimized"},
        {{"/opt/my apps/tirvel", "--minimized"}, R"("/opt/my apps/tirvel" --minimized)"},
        {{R"(/opt/it's "x"/tirvel)"}, R"("/opt/it's \\"x\\"/tirvel")"},
        {{"/opt/$HOME/`x`/tirvel"}, R"("/opt/\\$HOME/\\`x\\`/tirvel")"},
        {{R"(/opt/back\slash)"}, R"("/opt/back\\\\slash")"},
        {{"/opt/100%/tirvel"}, "/opt/100%%/tirvel"},
        {{""}, R"("")"},
    };
    for (const auto& [args, line] : cases) EXPECT_EQ(desktop_exec_line(args), line) << args[0];
}

TEST(DesktopExec, ConfigHomeFollowsTheXdgRules) {
    EXPECT_EQ(xdg_config_home("/cfg", "/home/u"), "/cfg");
    EXPECT_EQ(xdg_config_home("relative", "/home/u"), "/home/u/.config");
    EXPECT_EQ(xdg_config_home(nullptr, "/home/u"), "/home/u/.config");
}

class XdgAutostartTest : public ::testing::Test {
  protected:
    // An "executable" in a folder whose name needs every kind of quoting; it records how it was started.
    std::filesystem::path make_recorder() {
        // GLib checks the program exists before it expands "%%", so a "%" in the path is left to the table test.
        auto folder = dir_ / "my \"odd\" $dir `x`";
        std::filesystem::create_directories(folder);
        auto script = folder / "run me.sh";
        testing::write_file(script, testing::recorder_script(dir_ / "args.txt", "\"$0\" \"$@\""));
        // The execute bit is needed, or the launch could not run the script.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script;
    }

    testing::TempDir dir_;
};

TEST_F(XdgAutostartTest, EnableDisableRoundTrip) {
    XdgAutostart autostart(dir_ / "config", "/usr/bin/tirvel");
    EXPECT_FALSE(autostart.is_enabled().value());
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(autostart.is_enabled().value());
    EXPECT_EQ(autostart.entry(), dir_ / "config" / "autostart" / "tirvel.desktop");
    // The line breaks on both sides make the search match a whole line, so extra arguments after
    // `--minimized` would fail it.
    EXPECT_NE(testing::read_file(autostart.entry()).find("\nExec=/usr/bin/tirvel --minimized\n"), std::string::npos);
    EXPECT_NE(testing::read_file(autostart.entry()).find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
    ASSERT_TRUE(autostart.enable()) << "enabling twice is fine";
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(autostart.is_enabled().value());
    EXPECT_TRUE(autostart.disable()) << "no entry is not an error";
}

TEST_F(XdgAutostartTest, AnEntrySwitchedOffByTheDesktopCountsAsOff) {
    XdgAutostart autostart(dir_ / "config", "/usr/bin/tirvel");
    ASSERT_TRUE(autostart.enable());
    // Each pass overwrites the entry, so the file exists both times and only its content can make
    // it count as off.
    for (std::string off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        testing::write_file(autostart.entry(), "[Desktop Entry]\nType=Application\nName=Tirvel\n" + off + "\n");
        EXPECT_FALSE(autostart.is_enabled().value()) << off;
    }
}

TEST_F(XdgAutostartTest, AFolderInTheWayIsReported) {
    testing::write_file(dir_ / "config", "a file where the folder should be");
    XdgAutostart autostart(dir_ / "config", "/usr/bin/tirvel");
    auto r = autostart.enable();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().what().starts_with("creating " + (dir_ / "config" / "autostart").string() + ": "));
}

TEST_F(XdgAutostartTest, TheEntryIsValidAndStartsTheExactPathWithMinimized) {
    auto executable = make_recorder();
    XdgAutostart autostart(dir_ / "config", executable);
    ASSERT_TRUE(autostart.enable());
    std::string entry = autostart.entry().string();
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "'").c_str()), 0);
    // The bus address names a socket that does not exist, which keeps the launch away from the
    // session bus of whoever runs the test.
    ASSERT_EQ(std::system(("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent gio launch '" + entry + "'").c_str()), 0);
    // The launch can return before the script has written its record, hence the wait.
    EXPECT_EQ(testing::wait_and_read(dir_ / "args.txt"), executable.string() + "\n--minimized\n");
}

}  // namespace
}  // namespace tirvel

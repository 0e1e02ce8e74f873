/*
 * Checks how other programs are started: detached, as for opening an address, and captured, where
 * the caller waits for the output. The fixture puts a recorder script named xdg-open first on
 * PATH; the script writes what it was given to a file, and the test waits for that file because
 * the detached program runs on its own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "support/spawn_posix.h"
#include "support/temp_dir.h"

namespace tirvel {
namespace {

// Puts a stand-in "xdg-open" first on PATH for the test's lifetime.
class LauncherOnPath : public ::testing::Test {
  protected:
    void SetUp() override {
        // "$#" goes first, so the recording starts with the number of arguments and an address
        // split in two would show.
        testing::write_file(dir_ / "xdg-open", testing::recorder_script(dir_ / "args.txt", "\"$#\" \"$@\""));
        std::filesystem::permissions(dir_ / "xdg-open", std::filesystem::perms::owner_all);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

    std::string recorded() { return testing::wait_and_read(dir_ / "args.txt"); }

    testing::TempDir dir_;
    std::string old_path_;
};

TEST_F(LauncherOnPath, TheAddressIsExactlyOneArgumentWithoutAShell) {
    XdgOpenLauncher launcher(environment_of(environ));
    ASSERT_TRUE(launcher.open_url("https://example.com/a%20b?x=$(id)&y=`id`;z"));
    EXPECT_EQ(recorded(), "1\nhttps://example.com/a%20b?x=$(id)&y=`id`;z\n");
}

TEST_F(LauncherOnPath, AProgramThatCannotBeStartedIsReported) {
    auto r = spawn_detached("tirvel-no-such-program", {"x"}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().what(), "No such file or directory");
}

TEST_F(LauncherOnPath, TheStartedProgramInheritsNoOtherDescriptors) {
    int inherited = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
    // 0 to 2 are the standard streams, which a child may rightly have open.
    ASSERT_GE(inherited, 3);
    std::string out = (dir_ / "fd").string();
    // The shell writes to a .tmp file and then renames it, so the waiting reader cannot catch a
    // half-written result. The descriptor is closed here only after the spawn, as it must be open
    // when the child starts.
    ASSERT_TRUE(spawn_detached(
        "sh",
        {"-c", "if [ -e /proc/$$/fd/" + std::to_string(inherited) + " ]; then r=open; else r=closed; fi; echo $r > '" +
                   out + ".tmp' && mv '" + out + ".tmp' '" + out + "'"},
        environment_of(environ)));
    ::close(inherited);
    EXPECT_EQ(testing::wait_and_read(out), "closed\n");
}

TEST_F(LauncherOnPath, TheBrowserGetsTheEnvironmentTheUserGaveNotTheOneTheProgramSetForItself) {
    // Copied before the setenv below, and stripped of any value the test's own session has, so
    // "xcb" could reach the child only from the live environment.
    Environment given = environment_of(environ);
    std::erase_if(given, [](const std::string& v) { return v.starts_with("QT_QPA_PLATFORM="); });
    given.push_back("TIRVEL_GIVEN=by the session");
    const char* before = std::getenv("QT_QPA_PLATFORM");
    std::string saved = before ? before : "";
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);  // what the program sets for itself at start
    // The form ${NAME-word} gives the word only when the variable is unset, so an empty value
    // would not pass for a missing one.
    testing::write_file(
        dir_ / "xdg-open",
        testing::recorder_script(dir_ / "args.txt", "\"${TIRVEL_GIVEN-none}\" \"${QT_QPA_PLATFORM-unset}\""));
    XdgOpenLauncher launcher(given);
    ASSERT_TRUE(launcher.open_url("https://example.com/"));
    before ? ::setenv("QT_QPA_PLATFORM", saved.c_str(), 1) : ::unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(recorded(), "by the session\nunset\n");
}

// gsettings is run so: every argument exactly one, whatever its blanks and quotes; what it printed, or why it failed.
TEST(RunCaptured, ArgumentsAreExactlyThemselvesAndFailuresSayWhy) {
    Environment env{"PATH=/usr/bin:/bin", "ONLY=this"};
    // printf repeats its format for each argument left, so the bars show where each one ends.
    EXPECT_EQ(run_captured("printf", {"%s|", "a b", "it's", "$(echo no)", "; rm x"}, env).value(),
              "a b|it's|$(echo no)|; rm x|");
    EXPECT_EQ(run_captured("sh", {"-c", "echo $ONLY; echo ${HOME-unset}"}, env).value(), "this\nunset\n");
    // On a non-zero exit the error is made from stderr, without its newline; the "half" on stdout
    // is not part of it.
    auto failed = run_captured("sh", {"-c", "echo half; echo 'No such schema' >&2; exit 3"}, env);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().what(), "sh failed: No such schema");
    auto missing = run_captured("tirvel-no-such-program", {}, env);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().what(), "cannot start tirvel-no-such-program: No such file or directory");
}

}  // namespace
}  // namespace tirvel

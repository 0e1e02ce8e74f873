/*
 * Drives the portable updater on real folders: a package is built in memory, install_portable()
 * unpacks it in a staging folder beside the program's folder and switches the two, and the tests
 * read back what is in place. The program is a text file that names its version, so its content
 * tells which copy would run. A successful install returns a swap that is either undone or
 * finished, and both clear the staging folder when they succeed. Failing renames are simulated by
 * a FolderMoves subclass, and refused packages must leave the folder and its surroundings as they
 * were.
 */
#include "updater/portable_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "support/temp_dir.h"

namespace tirvel {
namespace {

namespace fs = std::filesystem;

// Filled by position, so the field order matters to the lists below. With only a path and content
// it is a regular file with mode 0644, which is not executable. Directories and fifos ignore the
// content.
struct Item {
    std::string path;
    std::string content;  // a file's bytes, a link's target
    enum Kind { file, directory, symlink, hardlink, fifo } kind = file;
    unsigned mode = 0644;
};

// A tar.gz written in memory, with whatever entries a test wants, including unsafe ones.
std::string tar_gz(const std::vector<Item>& items) {
    // libarchive writes into this fixed buffer and does not grow it, so a package must fit in 1
    // MiB; the unused rest is cut off at the end.
    std::string out(1 << 20, '\0');
    std::size_t used = 0;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.path.c_str());
        archive_entry_set_perm(e, item.mode);
        switch (item.kind) {
            case Item::file:
                archive_entry_set_filetype(e, AE_IFREG);
                // A tar header comes before the data and carries its length, so the size must be
                // set before the header is written.
                archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()));
                break;
            case Item::directory:
                archive_entry_set_filetype(e, AE_IFDIR);
                break;
            case Item::symlink:
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_symlink(e, item.content.c_str());
                break;
            case Item::hardlink:
                // In libarchive a hard link is an entry with a link target, not a file type of its
                // own.
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_hardlink(e, item.content.c_str());
                break;
            case Item::fifo:
                archive_entry_set_filetype(e, AE_IFIFO);
                break;
        }
        archive_write_header(a, e);
        if (item.kind == Item::file) archive_write_data(a, item.content.data(), item.content.size());
        archive_entry_free(e);
    }
    // Closing writes the end of the archive and flushes gzip, so the number of bytes used is final
    // only after this.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// A file that cannot be opened reads as an empty string, so a missing program fails the
// comparisons with "program ..." instead of stopping the test.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A package that is accepted: one top folder holding an executable program and the portable
// marker. The refusal tests add an entry to it or leave one out.
std::vector<Item> good_package(const std::string& version) {
    return {{"tirvel/", "", Item::directory, 0755},
            {"tirvel/tirvel", "program " + version, Item::file, 0755},
            {"tirvel/.tirvel-portable", "", Item::file, 0644},
            {"tirvel/share/tirvel.desktop", "[Desktop Entry]", Item::file, 0644}};
}

class PortableInstall : public ::testing::Test {
  protected:
    // Also called by hand to rebuild the old version after the whole temporary folder was deleted;
    // create_directories() makes the missing parent too. The folder is "Tirvel" while the
    // package's top folder is "tirvel", so the update must keep the installed name.
    void SetUp() override {
        fs::create_directories(app_);
        std::ofstream(app_ / "tirvel") << "program 26.5.10";
        std::ofstream(app_ / ".tirvel-portable");
    }

    // Everything in the folder that holds the program's folder, for "nothing else was written".
    std::vector<std::string> beside() const {
        // Directory order is unspecified, so callers compare with a single name or look only at
        // the size.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
        return names;
    }

    testing::TempDir dir_;
    // Built from dir_, so it must be declared after it.
    fs::path app_ = dir_ / "Tirvel";
};

TEST_F(PortableInstall, SwitchesTheFolderAndCanBeTakenBack) {
    auto swap = install_portable(tar_gz(good_package("26.6.0")), app_, "tirvel");
    ASSERT_TRUE(swap) << swap.error().what();
    EXPECT_EQ(read(app_ / "tirvel"), "program 26.6.0");
    EXPECT_EQ(read(app_ / "share/tirvel.desktop"), "[Desktop Entry]");
    EXPECT_TRUE(fs::status(app_ / "tirvel").permissions() == fs::perms(0755));
    ASSERT_TRUE(swap->undo());
    EXPECT_EQ(read(app_ / "tirvel"), "program 26.5.10");
    EXPECT_EQ(beside(), std::vector<std::string>{"Tirvel"}) << "the staging folder is gone";

    auto again = install_portable(tar_gz(good_package("26.6.0")), app_, "tirvel");
    ASSERT_TRUE(again);
    // Gives up the way back: the new version stays and the old copy is deleted.
    again->finish();
    EXPECT_EQ(read(app_ / "tirvel"), "program 26.6.0");
    EXPECT_EQ(beside(), std::vector<std::string>{"Tirvel"}) << "the old folder is gone";
}

// A file system that cannot swap folders in one step, whose renames fail at the chosen calls (1 = the first).
class FallbackMoves final : public FolderMoves {
  public:
    explicit FallbackMoves(std::set<int> failing) : failing_(std::move(failing)) {}
    bool exchange(const fs::path&, const fs::path&) const override {
        // Linux reports EINVAL when a file system does not support exchanging two paths, so the
        // installer sees an ordinary refusal and goes on with plain renames.
        errno = EINVAL;
        return false;
    }
    bool rename(const fs::path& from, const fs::path& to) const override {
        // Every call is counted, failed or not, and the count runs on from the install into the
        // undo when both use the same object.
        if (failing_.count(++calls_)) {
            errno = EIO;
            return false;
        }
        return FolderMoves::rename(from, to);
    }

  private:
    std::set<int> failing_;
    mutable int calls_ = 0;
};

TEST_F(PortableInstall, WithoutAnAtomicSwapEveryFailureLeavesARunnableFolderAndDeletesNoCopy) {
    struct Case {
        std::string what;
        std::set<int> failing;  // renames that fail: 1 moves the old folder aside, 2 the new one in, 3 the old away
        bool installed;
        std::string program;  // what the program's folder runs afterwards ("" = it is missing)
    };
    // What the third rename does depends on the second. With {3} the new folder is in place and
    // only clearing away the old one fails, so the install counts as done. With {2} the third
    // rename puts the old folder back, and with {2, 3} that fails too, so no program folder is
    // left.
    const Case cases[] = {
        {"everything works", {}, true, "program 26.6.0"},
        {"the old folder cannot be moved aside", {1}, false, "program 26.5.10"},
        {"the new folder cannot be moved in", {2}, false, "program 26.5.10"},
        {"the old folder cannot be moved away: the switch is done", {3}, true, "program 26.6.0"},
        {"the new folder cannot be moved in, nor the old one back", {2, 3}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_.path());
        SetUp();
        // Must outlive the swap, whose undo() still renames through it.
        FallbackMoves moves(c.failing);
        auto swap = install_portable(tar_gz(good_package("26.6.0")), app_, "tirvel", moves);
        ASSERT_EQ(swap.has_value(), c.installed) << (swap ? "" : swap.error().what());
        if (!c.program.empty()) {
            EXPECT_EQ(read(app_ / "tirvel"), c.program);
        } else {
            EXPECT_FALSE(fs::exists(app_));
            // Nothing was deleted: the error names where the old folder is, and it is whole.
            std::string error = swap.error().what();
            // The path runs from after " is at ", which is 7 characters long, to the end of the
            // message.
            auto at = error.rfind(" is at ");
            ASSERT_NE(at, std::string::npos) << error;
            EXPECT_EQ(read(fs::path(error.substr(at + 7)) / "tirvel"), "program 26.5.10");
        }
        // When the old folder could not be put back, its only copy is still in staging, so that
        // case is left out.
        if (!c.installed && !c.program.empty()) {
            EXPECT_EQ(beside(), std::vector<std::string>{"Tirvel"}) << "the unpacked update is removed";
        }
        if (c.installed) {
            ASSERT_TRUE(swap->undo()) << "taken back, also when the old folder stayed aside";
            EXPECT_EQ(read(app_ / "tirvel"), "program 26.5.10");
            EXPECT_EQ(beside(), std::vector<std::string>{"Tirvel"});
        }
    }
}

TEST_F(PortableInstall, AFailedUndoKeepsTheNewVersionRunnableAndTheOldOneStaged) {
    // A switch without failures uses three renames, so the fourth is the first one of undo().
    FallbackMoves moves({4});  // the undo's first rename
    auto swap = install_portable(tar_gz(good_package("26.6.0")), app_, "tirvel", moves);
    ASSERT_TRUE(swap);
    ASSERT_FALSE(swap->undo());
    EXPECT_EQ(read(app_ / "tirvel"), "program 26.6.0");
    EXPECT_EQ(beside().size(), 2u) << "the staging folder with the old version is kept";
}

TEST_F(PortableInstall, BadPackagesAreRefusedAndNothingIsWritten) {
    auto with = [](std::vector<Item> extra) {
        auto items = good_package("26.6.0");
        items.insert(items.end(), extra.begin(), extra.end());
        return tar_gz(items);
    };
    struct Case {
        std::string package;
        std::string error;
    };
    // Each error is compared as a prefix, so entries ending in ": " leave the library's own
    // wording open. The directory "tirvel/share/.." is reported with a slash at the end because
    // tar stores directory names that way.
    const Case cases[] = {
        {"not an archive", "the package is not a tar.gz archive: "},
        {with({{"/etc/cron.d/evil", "x"}}), "the package holds an unsafe path: '/etc/cron.d/evil'"},
        {with({{"tirvel/../../evil", "x"}}), "the package holds an unsafe path: 'tirvel/../../evil'"},
        {with({{"tirvel/share/..", "", Item::directory}}), "the package holds an unsafe path: 'tirvel/share/../'"},
        {with({{"tirvel/link", "/etc/passwd", Item::symlink}}),
         "the package holds a link, which is not allowed: 'tirvel/link'"},
        {with({{"tirvel/inside", "tirvel/tirvel", Item::symlink}}),
         "the package holds a link, which is not allowed: 'tirvel/inside'"},
        {with({{"tirvel/hard", "tirvel/tirvel", Item::hardlink}}),
         "the package holds a link, which is not allowed: 'tirvel/hard'"},
        {with({{"tirvel/pipe", "", Item::fifo}}), "the package holds a special file: 'tirvel/pipe'"},
        {with({{"other/file", "x"}}), "the package must hold exactly one top folder"},
        {with({{"README", "x"}}), "the package must hold exactly one top folder"},
        {tar_gz({}), "the package is empty"},
        {tar_gz({{"tirvel/.tirvel-portable", ""}}), "the package does not hold the program 'tirvel/tirvel'"},
        {tar_gz({{"tirvel/tirvel", "x", Item::file, 0644}, {"tirvel/.tirvel-portable", ""}}),
         "the package does not hold the program 'tirvel/tirvel'"},
        {tar_gz({{"tirvel/tirvel", "x", Item::file, 0755}}), "the package is not a portable Tirvel package"},
        {tar_gz(good_package("26.6.0")).substr(0, 60), "the package is not a tar.gz archive: truncated gzip input"},
        {[] {
             std::string p = tar_gz(good_package("26.6.0"));
             // Changing one byte in the middle keeps the gzip header readable, so the package is
             // recognised as an archive and fails later, while it is unpacked.
             p[p.size() / 2] ^= 0x55;
             return p;
         }(),
         "the package is damaged: "},
    };
    for (const auto& c : cases) {
        auto r = install_portable(c.package, app_, "tirvel");
        // The folder is not rebuilt between cases, so the loop stops at the first package that is
        // accepted; later cases would start from a changed program.
        ASSERT_FALSE(r) << c.error;
        EXPECT_TRUE(r.error().what().starts_with(c.error)) << r.error().what();
        EXPECT_EQ(read(app_ / "tirvel"), "program 26.5.10") << c.error;
        EXPECT_EQ(beside(), std::vector<std::string>{"Tirvel"}) << c.error;
    }
    EXPECT_FALSE(fs::exists("/etc/cron.d/evil"));
}

TEST_F(PortableInstall, OnlyAPortableFolderIsReplaced) {
    fs::remove(app_ / ".tirvel-portable");
    auto r = install_portable(tar_gz(good_package("26.6.0")), app_, "tirvel");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().what(),
              "this copy of Tirvel (" + app_.string() +
                  ") was not installed from the portable package; update it the way it was installed");
    EXPECT_EQ(read(app_ / "tirvel"), "program 26.5.10");
}

TEST_F(PortableInstall, StagingLeftByACrashIsRemovedAtTheNextStart) {
    fs::create_directories(dir_ / ".tirvel-update-Ab12Cd" / "tirvel");
    // Unlike the folder above, this one has a seven-character suffix and no "tirvel" folder
    // inside, and it must stay.
    fs::create_directories(dir_ / ".tirvel-update-notours");
    fs::create_directories(dir_ / "Other");
    EXPECT_EQ(remove_stale_staging(app_), 1);
    // The three are Tirvel, .tirvel-update-notours and Other.
    EXPECT_EQ(beside().size(), 3u) << "only the staging folder went";
    EXPECT_FALSE(fs::exists(dir_ / ".tirvel-update-Ab12Cd"));

    fs::create_directories(dir_ / ".tirvel-update-Ef34Gh");
    fs::remove(app_ / ".tirvel-portable");
    EXPECT_EQ(remove_stale_staging(app_), 0) << "not a portable folder: nothing beside it is ours";
    EXPECT_TRUE(fs::exists(dir_ / ".tirvel-update-Ef34Gh"));
}

}  // namespace
}  // namespace tirvel

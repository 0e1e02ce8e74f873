#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tirvel {

// The portable Linux package is a tar.gz with one top folder ("tirvel/") that holds the program, its desktop files
// and this marker. Only a folder that carries the marker is replaced by an update: a copy installed elsewhere
// (a distribution package, "make install") is left to whatever installed it.
inline constexpr std::string_view kPortableMarker = ".tirvel-portable";
inline constexpr std::uint64_t kMaxUnpackedBytes = 1ull << 30;
inline constexpr std::size_t kMaxPackageEntries = 10'000;

// The two ways the switch moves folders. The program uses the system's; tests put in failing ones.
class FolderMoves {
  public:
    virtual ~FolderMoves() = default;
    // Swaps two paths in one step; false with errno set (EINVAL or ENOSYS: this file system cannot).
    virtual bool exchange(const std::filesystem::path& a, const std::filesystem::path& b) const;
    // False with errno set.
    virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to) const;

    static const FolderMoves& system();
};

// An installed update that can still be taken back: the new folder is at the program's folder, the old one
// beside it in the staging folder.
class PortableSwap {
  public:
    // `old`: where the old folder is after the switch, inside `staging`.
    PortableSwap(std::filesystem::path app_dir, std::filesystem::path staging, std::filesystem::path old,
                 const FolderMoves& moves)
        : app_dir_(std::move(app_dir)), staging_(std::move(staging)), old_(std::move(old)), moves_(&moves) {}
    // Puts the old folder back and removes the new one. On failure the program's folder holds the new version
    // and the old one stays in the staging folder.
    Status undo();
    // Removes the old folder.
    void finish();

  private:
    std::filesystem::path app_dir_;
    std::filesystem::path staging_;
    std::filesystem::path old_;
    const FolderMoves* moves_;
};

// Checks every entry of a package before anything is written: a tar.gz with one top folder, only plain files and
// folders, no path leaving it, at most kMaxPackageEntries entries and kMaxUnpackedBytes; the top folder's name.
Result<std::string> check_portable_package(std::string_view package);

// Unpacks `package` beside `app_dir`, checks that it holds `exe_name` and the marker, and switches the folders
// atomically (by three renames where the file system cannot swap). Anything wrong with the package is found before
// the first file is written. On any failure the program's folder is as it was; should even putting it back fail,
// nothing is deleted and the error says where the old folder is.
Result<PortableSwap> install_portable(std::string_view package, const std::filesystem::path& app_dir,
                                      const std::string& exe_name, const FolderMoves& moves = FolderMoves::system());

// Removes staging folders that an update interrupted by a crash left beside a portable program folder;
// the number removed. Folders of anything else are not touched.
int remove_stale_staging(const std::filesystem::path& app_dir);

}  // namespace tirvel

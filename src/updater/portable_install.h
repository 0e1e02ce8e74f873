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

// An installed update that can still be taken back: the new folder is at the program's folder, the old one
// beside it in the staging folder.
class PortableSwap {
  public:
    // `old`: where the old folder is after the switch, inside `staging`.
    PortableSwap(std::filesystem::path app_dir, std::filesystem::path staging, std::filesystem::path old)
        : app_dir_(std::move(app_dir)), staging_(std::move(staging)), old_(std::move(old)) {}
    // Puts the old folder back and removes the new one.
    Status undo();
    // Removes the old folder.
    void finish();

  private:
    std::filesystem::path app_dir_;
    std::filesystem::path staging_;
    std::filesystem::path old_;
};

// Unpacks `package` beside `app_dir`, checks that it holds `exe_name` and the marker, and switches the folders
// atomically. Anything wrong with the package is found before the first file is written; on any failure the
// program's folder is as it was.
Result<PortableSwap> install_portable(std::string_view package, const std::filesystem::path& app_dir,
                                      const std::string& exe_name);

// Removes staging folders that an update interrupted by a crash left beside a portable program folder;
// the number removed. Folders of anything else are not touched.
int remove_stale_staging(const std::filesystem::path& app_dir);

}  // namespace tirvel

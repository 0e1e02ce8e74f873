/*
 * Checks a tar.gz package held in memory, unpacks it into a new staging folder beside the
 * program's folder, and switches the two folders. The package is read twice, first to check
 * entries and sizes and then to write, and both passes put the entries through the same check.
 * After the switch the old folder stays in the staging folder until the caller picks undo() or
 * finish() on the returned object. Failed folder moves report through errno, so the error text has
 * to be built before another call can change it.
 */
#include "updater/portable_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace tirvel {

namespace fs = std::filesystem;

namespace {

// Used both to create staging folders and to find leftover ones, so the two must keep agreeing on
// it.
constexpr std::string_view kStagingPrefix = ".tirvel-update-";

// A tar.gz read from memory, one entry at a time.
class Archive {
  public:
    // libarchive reads straight from `data` without copying it, so the bytes must outlive this
    // object. A failed open is kept in ok_ and reported by the first next().
    explicit Archive(std::string_view data) : a_(archive_read_new(), archive_read_free) {
        archive_read_support_filter_gzip(a_.get());
        archive_read_support_format_tar(a_.get());
        ok_ = archive_read_open_memory(a_.get(), data.data(), data.size()) == ARCHIVE_OK;
    }
    // The next entry; nullptr at the end. A damaged archive is an error.
    Result<archive_entry*> next() {
        if (!ok_) return fail("the package is not a tar.gz archive: " + error_text());
        // The entry belongs to the archive reader, which reuses it for the next header; callers
        // must not free it or keep it.
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(a_.get(), &entry);
        if (rc == ARCHIVE_EOF) return nullptr;
        if (rc != ARCHIVE_OK) return fail("the package is damaged: " + error_text());
        return entry;
    }
    archive* get() { return a_.get(); }
    std::string error_text() {
        const char* text = archive_error_string(a_.get());
        return text ? text : "unknown error";
    }

  private:
    std::unique_ptr<archive, decltype(&archive_read_free)> a_;
    bool ok_ = false;
};

// An entry's path as safe parts: relative, without ".." and without empty names; nullopt otherwise.
std::optional<std::vector<std::string>> safe_parts(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    // "./tirvel//bin/" gives "tirvel" and "bin": the empty pieces and "." are dropped. The loop
    // runs while start equals the size too, which only adds an empty last piece after a trailing
    // slash. A path of "./" alone leaves no parts and is refused.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

// Carries the checked parts from check_entry to unpack, so that the target path is built from them
// and not from the raw name.
struct Entry {
    std::vector<std::string> parts;
    bool directory = false;
    mode_t mode = 0644;
};

// Reads an entry's header and refuses anything but plain files and folders under the one top folder.
Result<Entry> check_entry(archive_entry* entry, std::string& top) {
    const char* raw = archive_entry_pathname(entry);
    std::string path = raw ? raw : "";
    auto parts = safe_parts(path);
    if (!parts) return fail("the package holds an unsafe path: '" + path + "'");
    // Hard links are asked for separately because an entry's file type need not show them.
    if (archive_entry_hardlink(entry) || archive_entry_filetype(entry) == AE_IFLNK) {
        return fail("the package holds a link, which is not allowed: '" + path + "'");
    }
    auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) return fail("the package holds a special file: '" + path + "'");
    // The first entry fixes the top folder in the caller's variable, and later entries are held to
    // it. A plain file directly at the top, such as "tirvel", is refused below.
    if (top.empty()) top = parts->front();
    if (parts->front() != top || (parts->size() == 1 && type != AE_IFDIR)) {
        return fail("the package must hold exactly one top folder");
    }
    // The mask drops set-id bits and write access for group and others; 0600 keeps the owner able
    // to read and write. So 04777 becomes 0755 and 0444 becomes 0644.
    return Entry{*parts, type == AE_IFDIR, static_cast<mode_t>((archive_entry_perm(entry) & 0755) | 0600)};
}

std::string system_text(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

Status write_file(Archive& archive, const fs::path& path, mode_t mode) {
    // O_EXCL makes a second entry with the same path fail instead of overwriting the first, and
    // O_NOFOLLOW refuses a link in the file's place.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return fail(system_text("could not create", path));
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    Status result;
    for (;;) {
        int rc = archive_read_data_block(archive.get(), &block, &size, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) {
            result = fail("the package is damaged: " + archive.error_text());
            break;
        }
        // Writing at the block's own offset leaves the gaps of a sparse file as zeros. A short
        // write counts as a failure.
        if (::pwrite(fd, block, size, offset) != static_cast<ssize_t>(size)) {
            result = fail(system_text("could not write", path));
            break;
        }
    }
    // fsync makes a write error show up here, before the folders are switched. Both tests look at
    // `result` first so that the earliest error is the one reported.
    if (result && ::fsync(fd) != 0) result = fail(system_text("could not write", path));
    if (::close(fd) != 0 && result) result = fail(system_text("could not write", path));
    return result;
}

// On failure the files written so far stay in `into`; the caller removes them.
Status unpack(std::string_view package, const fs::path& into) {
    Archive archive(package);
    std::string top;
    for (;;) {
        auto entry = archive.next();
        if (!entry) return std::unexpected(entry.error());
        if (!*entry) return {};
        auto checked = check_entry(*entry, top);
        if (!checked) return std::unexpected(checked.error());
        fs::path path = into;
        for (const auto& part : checked->parts) path /= part;
        std::error_code ec;
        // Parents are created for files too, since an archive may list a file without an entry for
        // its folder.
        fs::create_directories(checked->directory ? path : path.parent_path(), ec);
        if (ec) return fail("could not create " + path.string() + ": " + ec.message());
        if (!checked->directory) {
            if (auto r = write_file(archive, path, checked->mode); !r) return r;
        }
    }
}

// Exchanges `a` and `b`: in one step where the file system can, else by three renames through "<a>.aside". Gives
// where b's former content is now: `a`, or "<a>.aside" when only the last rename failed (the switch itself is
// done). On failure the renames done are undone; `stranded` is set when even that failed, and nothing may then be
// deleted: b's former content is at "<a>.aside", as the error says.
Result<fs::path> exchange(const FolderMoves& moves, const fs::path& a, const fs::path& b, bool& stranded) {
    stranded = false;
    if (moves.exchange(a, b)) return a;
    // Only these two codes mean that a one-step swap is not available; any other failure is final
    // and has moved nothing.
    if (errno != EINVAL && errno != ENOSYS) return fail(system_text("could not switch to", a));
    fs::path aside = a.string() + ".aside";
    // From here until the next rename succeeds, nothing is at `b`.
    if (!moves.rename(b, aside)) return fail(system_text("could not move", b));
    if (!moves.rename(a, b)) {
        // The text is built before the rename back, which may overwrite errno.
        std::string error = system_text("could not move", a);
        if (moves.rename(aside, b)) return fail(std::move(error));
        stranded = true;
        return fail(error + "; " + system_text("could not move back", aside) + "; the folder of " + b.string() +
                    " is at " + aside.string());
    }
    // `b` already has its new content, so this failure only changes where the old content is
    // found.
    if (!moves.rename(aside, a)) return aside;
    return a;
}

}  // namespace

Result<std::string> check_portable_package(std::string_view package) {
    Archive archive(package);
    std::string top;
    std::uint64_t total = 0;
    std::size_t count = 0;
    for (;;) {
        auto entry = archive.next();
        if (!entry) return std::unexpected(entry.error());
        if (!*entry) break;
        if (++count > kMaxPackageEntries) return fail("the package holds too many files");
        auto checked = check_entry(*entry, top);
        if (!checked) return std::unexpected(checked.error());
        // A negative size counts as 0. The sum cannot wrap: the total is at most 1 GiB before the
        // addition, and one size is below 2^63.
        total += static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(*entry), 0));
        if (total > kMaxUnpackedBytes) return fail("the package unpacks to more than 1 GiB");
        // Skipping still reads through the entry's data, so damage there is found before anything
        // is written.
        if (archive_read_data_skip(archive.get()) != ARCHIVE_OK) {
            return fail("the package is damaged: " + archive.error_text());
        }
    }
    if (top.empty()) return fail("the package is empty");
    return top;
}

bool FolderMoves::exchange(const fs::path& a, const fs::path& b) const {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool FolderMoves::rename(const fs::path& from, const fs::path& to) const {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

const FolderMoves& FolderMoves::system() {
    static const FolderMoves moves;
    return moves;
}

Status PortableSwap::undo() {
    bool stranded = false;
    // After a successful exchange the new version lies in the staging folder, so finish() deletes
    // that one. A failure returns before finish(), whether or not the old folder is stranded.
    if (auto r = exchange(*moves_, old_, app_dir_, stranded); !r) return std::unexpected(r.error());
    finish();
    return {};
}

void PortableSwap::finish() {
    std::error_code ec;
    // Errors are dropped; what remains keeps its staging name, which remove_stale_staging looks
    // for.
    fs::remove_all(staging_, ec);
}

// The returned object keeps a pointer to `moves`, which must outlive it.
Result<PortableSwap> install_portable(std::string_view package, const fs::path& app_dir, const std::string& exe_name,
                                      const FolderMoves& moves) {
    std::error_code ec;
    if (!fs::exists(app_dir / kPortableMarker, ec)) {
        return fail("this copy of Tirvel (" + app_dir.string() +
                    ") was not installed from the portable package; update it the way it was installed");
    }
    auto top = check_portable_package(package);
    if (!top) return std::unexpected(top.error());

    // The staging folder shares the program folder's parent, since a rename does not work across
    // file systems. mkdtemp replaces the X's in place, so `pattern` holds the real folder name
    // afterwards.
    std::string pattern = (app_dir.parent_path() / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return fail(system_text("could not create a folder beside", app_dir));
    fs::path unpacked = fs::path(pattern) / *top;
    // This object serves only to clean up after a failure: its "old" folder is still the new
    // version, so undo() must not be called on it.
    PortableSwap swap(app_dir, pattern, unpacked, moves);
    auto abandon = [&](Error error) {
        swap.finish();
        return std::unexpected(std::move(error));
    };
    if (auto r = unpack(package, pattern); !r) return abandon(r.error());
    struct stat st {};
    // lstat does not follow a link, so the program itself must be a regular file that its owner
    // may execute.
    if (::lstat((unpacked / exe_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR)) {
        return abandon(Error("the package does not hold the program '" + *top + "/" + exe_name + "'"));
    }
    if (!fs::exists(unpacked / kPortableMarker, ec)) {
        return abandon(Error("the package is not a portable Tirvel package"));
    }
    bool stranded = false;
    auto old = exchange(moves, unpacked, app_dir, stranded);
    // When stranded, the old program folder is inside the staging folder, and abandon() would
    // delete it.
    if (!old) return stranded ? std::unexpected(old.error()) : abandon(old.error());
    return PortableSwap(app_dir, pattern, *old, moves);
}

// Must not run while an install or an unfinished PortableSwap still needs its staging folder,
// because the name matches that one too.
int remove_stale_staging(const fs::path& app_dir) {
    std::error_code ec;
    if (!fs::exists(app_dir / kPortableMarker, ec)) return 0;
    int removed = 0;
    for (const auto& entry : fs::directory_iterator(app_dir.parent_path(), ec)) {
        std::string name = entry.path().filename().string();
        // Six is the number of characters mkdtemp fills in.
        if (name.starts_with(kStagingPrefix) && name.size() == kStagingPrefix.size() + 6 && entry.is_directory(ec) &&
            !entry.is_symlink(ec)) {
            if (fs::remove_all(entry.path(), ec) != static_cast<std::uintmax_t>(-1) && !ec) ++removed;
        }
    }
    return removed;
}

}  // namespace tirvel

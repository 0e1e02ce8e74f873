#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tirvel {

// A path as UTF-8 text, on every system. (On Windows a path is UTF-16 and its string() is in the ANSI code page,
// which cannot spell every user's folder; SQLite, the log and the messages all take UTF-8.)
inline std::string path_text(const std::filesystem::path& p) {
    auto utf8 = p.u8string();
    return std::string(utf8.begin(), utf8.end());
}

// The path that UTF-8 text names (the inverse of path_text).
inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace tirvel

#pragma once

#include <filesystem>
#include <optional>

namespace tirvel::win32 {

// The user's roaming application-data folder (%APPDATA%), or nothing when the system cannot say.
std::optional<std::filesystem::path> roaming_app_data();

}  // namespace tirvel::win32

/*
 * Asks the shell for the folder and copies its answer into a path the caller owns.
 */
#include "win32/known_folders.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace tirvel::win32 {

std::optional<std::filesystem::path> roaming_app_data() {
    wchar_t* folder = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(hr) && folder && *folder) out = std::filesystem::path(folder);
    // Needed on failure too; a null pointer is accepted.
    CoTaskMemFree(folder);
    return out;
}

}  // namespace tirvel::win32

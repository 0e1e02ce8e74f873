#include "win32/shell_open.h"

#include <windows.h>

#include <shellapi.h>

#include "win32/wide.h"

namespace tirvel::win32 {

Status shell_open(const std::wstring& target) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOASYNC: the call may come from a thread without a message loop; FLAG_NO_UI: a failure is reported, not shown.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return fail(error_text(GetLastError()));
    return {};
}

}  // namespace tirvel::win32
